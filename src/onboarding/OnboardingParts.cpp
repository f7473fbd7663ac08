/*
 * Supplies the building blocks of the onboarding pages: wrapped text, headings, tappable cards,
 * status pills and the page column that stacks them. Text made by text() is a label whose height
 * follows its width, so the layouts around it grow when lines wrap. Cards and pills paint
 * themselves from Theme colours. A page starts with a trailing stretch, and add() inserts content
 * ahead of it.
 */
#include "onboarding/OnboardingParts.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace onboarding {

namespace {

// A wrapping label exactly as high as its lines at its width: a row that narrows it makes it
// taller, never cuts lines off, and never stretches it.
class WrapLabel : public QLabel {
public:
    // Layouts ask for heightForWidth() only when the size policy carries this flag; the Fixed
    // vertical policy then holds the label to that height.
    explicit WrapLabel(QWidget* parent) : QLabel(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // Before the first layout the width may still be 0, and the label's natural width stands in
    // for it.
    QSize sizeHint() const override {
        const QSize natural = QLabel::sizeHint();
        return QSize(natural.width(), heightForWidth(width() > 0 ? width() : natural.width()));
    }
    // Taking the full height as the minimum stops a tight layout from squeezing lines out of view.
    QSize minimumSizeHint() const override {
        return QSize(QLabel::minimumSizeHint().width(), sizeHint().height());
    }
    // A layout may ask for a width the label never takes (one centred at its fixed width).
    int heightForWidth(int w) const override { return QLabel::heightForWidth(std::min(w, maximumWidth())); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        // The size hint depends on the current width, so a resize can make it stale. A new layout
        // is requested only when the height is off, which lets a label that already fits settle.
        const int needed = heightForWidth(width());
        if (needed != height())
            updateGeometry();
    }
};

} // namespace

// Wrapping is switched off first so the hint gives the width of the unwrapped text. With a limit
// of 240, a text 180 wide gets 180, and one 300 wide gets 240 and wraps. The horizontal alignment
// is kept and the vertical one is set to the top.
void fitWidth(QLabel* label, int maxWidth) {
    label->setWordWrap(false);
    const int natural = label->sizeHint().width();
    label->setWordWrap(true);
    label->setFixedWidth(std::min(natural, maxWidth));
    label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
}

// Makes a wrapping label in one of two ways: plain text normally, or a small HTML block when extra
// line spacing is asked for. A font height of 15 with 2.5 spacing gives 17.5, rounded to a line
// height of 18 pixels.
QLabel* text(const QString& s, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent,
             qreal lineSpacing, qreal tracking) {
    auto* label = new WrapLabel(parent);
    QFont f = Theme::font(size, weight);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(f);
    Theme::setTextColour(label, colour);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (lineSpacing > 0) {
        // Rich text takes a line height; the text is escaped so it shows as written.
        const qreal lineHeight = QFontMetricsF(f).height() + lineSpacing;
        label->setTextFormat(Qt::RichText);
        // The text is substituted last, so a "%1" inside it is shown as written and not taken for
        // a placeholder.
        label->setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                           .arg(qRound(lineHeight))
                           .arg(s.toHtmlEscaped()));
    } else {
        label->setText(s);
    }
    // Assistive tools get the plain string even when the label holds markup.
    label->setAccessibleName(s);
    return label;
}

// The gaps of 5 and 6 points are added only along with the optional line they belong to, so a
// heading with just a title has no stray space.
Heading::Heading(std::optional<QString> kicker, const QString& title, std::optional<QString> lede,
                 QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (kicker) {
        kicker_ = text(*kicker, 11.5, QFont::DemiBold, Theme::accent(), this);
        column->addWidget(kicker_);
        column->addSpacing(5);
    }
    title_ = text(title, 21, QFont::Bold, Theme::text(), this, 0, -0.4);
    column->addWidget(title_);
    if (lede) {
        column->addSpacing(6);
        lede_ = text(*lede, 13, QFont::Normal, Theme::text2(), this, 3);
        column->addWidget(lede_);
    }
}

Card::Card(bool ring, qreal radius, QWidget* parent) : QWidget(parent), ring_(ring), radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QColor Card::borderColour(bool ring) {
    return ring ? Theme::accent() : Theme::withOpacity(Qt::black, 0.08);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = borderWidth(ring_);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(shape, Theme::card());
    // The pen is centred on its path, so the path moves in by half the pen's width and the radius
    // shrinks by the same amount. A border 2 wide on a radius of 10 is drawn at radius 9, and its
    // outer edge meets the card's.
    const QRectF inner = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setPen(QPen(borderColour(ring_), w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, radius_ - w / 2, radius_ - w / 2);
}

// Accepting the press makes this card receive the matching release. Pressing another button in the
// meantime clears pressed_ and so cancels the tap.
void Card::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

// A tap needs press and release of the left button with the release inside the card, so dragging
// off cancels it. The signal comes last, after the state is reset, and no member is touched after
// it.
void Card::mouseReleaseEvent(QMouseEvent* e) {
    const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    e->accept();
    if (tap)
        Q_EMIT tapped();
}

OnboardingPill::OnboardingPill(const QString& text, bool ok, QWidget* parent)
    : QWidget(parent), text_(text), ok_(ok) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor OnboardingPill::textColour(bool ok) {
    return ok ? Theme::green() : Theme::accent();
}
QColor OnboardingPill::fill(bool ok) {
    return ok ? Theme::greenSoft() : Theme::accentSoft();
}
QFont OnboardingPill::font() {
    return Theme::font(11, QFont::DemiBold);
}

// Rounded up to whole pixels so the text and its side padding always fit.
QSize OnboardingPill::sizeHint() const {
    const qreal w = QFontMetricsF(font()).horizontalAdvance(text_) + 2 * paddingX;
    return QSize(qCeil(w), int(pillHeight));
}

void OnboardingPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the capsule vertically if the widget is taller than the pill.
    const QRectF r(0, (height() - pillHeight) / 2, width(), pillHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(r, pillHeight / 2, pillHeight / 2);
    p.fillPath(capsule, fill(ok_));
    p.setFont(font());
    p.setPen(textColour(ok_));
    p.drawText(r, Qt::AlignCenter, text_);
}

StepPage::StepPage(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(sidePadding, topPadding, sidePadding, 0);
    column_->setSpacing(0);
    column_->addStretch(1);
}

// Installs a margin-free layout on `step`, which must not have a layout yet, and returns the page
// that fills it. The step owns the page.
StepPage* StepPage::filling(QWidget* step) {
    auto* outer = new QVBoxLayout(step);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new StepPage(step);
    outer->addWidget(page);
    return page;
}

void StepPage::add(QWidget* w, int spacing) {
    // Keep the trailing stretch last, so the content stays at the top.
    const int at = column_->count() - 1;
    // The first widget gets no space above it, as `at` is then 0 and the page's top margin already
    // applies.
    if (spacing > 0 && at > 0)
        column_->insertSpacing(at, spacing);
    // The count is read again because the spacing may have moved the stretch. Adding a second
    // widget with a gap puts the gap at index 1 and the widget at 2, with the stretch at 3.
    column_->insertWidget(column_->count() - 1, w);
}

} // namespace onboarding
