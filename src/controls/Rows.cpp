/*
 * Lays out and paints the passive widgets of the settings views. SWGroup paints the card, stacks
 * its rows and keeps a border widget above them. SWRow works out its geometry in layoutFor(); its
 * height, the placing of its child controls and its painting all come from that method, so they
 * agree without a stored layout. The caption, footnote and status label measure their text for the
 * size hint and paint it with the same fonts and paddings, so those must change together.
 */
#include "controls/Rows.h"

#include "controls/Paint.h"
#include "style/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QFont titleFont() {
    return Theme::font(13, QFont::Medium);
}
QFont detailFont() {
    return Theme::font(11, QFont::Normal);
}
QFont captionFont() {
    return Theme::font(11, QFont::DemiBold);
}
QFont footnoteFont() {
    return Theme::font(11, QFont::Normal);
}
QFont statusFont() {
    return Theme::font(12, QFont::Medium);
}

constexpr qreal kDetailSpacing = 1;
constexpr qreal kFootnoteSpacing = 1.5;
constexpr qreal kCaptionPad = 4;
constexpr qreal kStackGap = 6; // between the text and a control under it

// The widest word of a title: the least room it needs so that no word is cut.
qreal longestWord(const QString& text) {
    qreal widest = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, kit::textWidth(titleFont(), word));
    return widest;
}

// The card's border lies over its rows, so it is a child kept on top of them.
class GroupBorder : public QWidget {
public:
    explicit GroupBorder(QWidget* parent) : QWidget(parent) {
        // The border covers the whole card, so without this it would take the clicks meant for the
        // controls under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kit::strokeInside(p, QRectF(rect()), SWGroup::radius, 0.5, kit::black(0.08));
    }
};

// A missing view counts as zero size, and a minimum size set on a view wins over a smaller hint.
QSize sizeOf(const QWidget* w) {
    return w ? w->sizeHint().expandedTo(w->minimumSize()) : QSize(0, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------

SWGroup::SWGroup(QWidget* parent) : QWidget(parent) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    border_ = new GroupBorder(this);
}

// The delegated constructor has already made the layout and the border that addRow() uses.
SWGroup::SWGroup(const QList<QWidget*>& content, QWidget* parent) : SWGroup(parent) {
    for (QWidget* w : content)
        addRow(w);
}

void SWGroup::addRow(QWidget* row) {
    // Rows that stretch fill the card; anything narrower is centred in it.
    const bool stretches = row->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    stack_->addWidget(row, 0, stretches ? Qt::Alignment() : Qt::AlignHCenter);
    // A newly added child is stacked above its older siblings, so the border must be raised again
    // after each row.
    border_->raise();
}

void SWGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::fill(p, kit::roundedRect(QRectF(rect()), radius), Theme::card());
}

void SWGroup::resizeEvent(QResizeEvent*) {
    border_->setGeometry(rect());
    border_->raise();
}

// ---------------------------------------------------------------------------------------

SWRow::SWRow(const QString& title, std::optional<QString> detail, bool divider, qreal inset, QWidget* leading,
             QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(title), detail_(std::move(detail)), divider_(divider), inset_(inset),
      leading_(leading), trailing_(trailing) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Title and detail wrap, so the row's height depends on the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The row becomes the parent, and so the owner, of both views. It has no layout object;
    // placeControls() positions them.
    if (leading_)
        leading_->setParent(this);
    if (trailing_)
        trailing_->setParent(this);
}

void SWRow::setDetail(std::optional<QString> detail) {
    detail_ = std::move(detail);
    updateGeometry();
    update();
}

// With width 400, no leading view or detail, a title 16 high and a trailing view of 100 by 24, the
// text runs from x 12 to 276 and the height is max(40, 24 + 18) = 42. The title then starts at y
// 13 and the trailing view at (288, 9).
SWRow::Layout SWRow::layoutFor(qreal width) const {
    Layout l;
    const QSizeF lead = sizeOf(leading_);
    const QSizeF trail = sizeOf(trailing_);
    qreal x = padX;
    qreal textRight = width - padX;
    if (leading_)
        x += lead.width() + spacing;
    // A trailing control grown so wide (a long refusal message) that the title would not
    // keep room for its longest word moves onto its own line under the text, at the
    // trailing edge; the row grows to hold it, and neither is cut.
    const bool stacked =
        trailing_ && !title_.isEmpty() && textRight - trail.width() - spacing - x < longestWord(title_);
    // A stacked control takes no width from the text. In a row 300 wide with no leading view, a
    // control 250 wide would leave 288 - 250 - 12 - 12 = 14 beside it, so a title whose longest
    // word is 60 wide gets it stacked.
    if (trailing_ && !stacked)
        textRight -= trail.width() + spacing;
    const qreal textWidth = std::max<qreal>(0, textRight - x);
    // A long title wraps like the detail; nothing in the row is cut.
    const qreal titleH =
        std::max(kit::lineHeight(titleFont()), kit::wrappedHeight(titleFont(), title_, textWidth, 0));
    const qreal detailH = detail_ ? kit::wrappedHeight(detailFont(), *detail_, textWidth, kDetailSpacing) : 0;
    const qreal textH = titleH + (detail_ ? 1 + detailH : 0);
    // Height of the column beside the leading view: text 30 high over a stacked control 24 high
    // takes 30 + 6 + 24 = 60, which makes the row 78 high.
    const qreal besideLead = stacked ? textH + kStackGap + trail.height() : textH;
    const qreal content = std::max({lead.height(), besideLead, stacked ? 0 : trail.height()});
    l.height = std::max(minHeight, content + 2 * padY);

    auto centred = [&](qreal h) { return (l.height - h) / 2; };
    if (leading_)
        l.leading = QRectF(QPointF(padX, centred(lead.height())), lead);
    // The text and a stacked control are centred as one block, so the control's position follows
    // from the text's top.
    const qreal textTop = centred(besideLead);
    l.title = QRectF(x, textTop, textWidth, titleH);
    if (detail_)
        l.detail = QRectF(x, textTop + titleH + 1, textWidth, detailH);
    // std::max keeps a control wider than the text column from starting left of the text and
    // covering the leading view.
    if (stacked)
        l.trailing =
            QRectF(QPointF(std::max(x, width - padX - trail.width()), textTop + textH + kStackGap), trail);
    else if (trailing_)
        l.trailing = QRectF(QPointF(width - padX - trail.width(), centred(trail.height())), trail);
    // The divider lies along the row's top edge, from the inset to the right end.
    if (divider_)
        l.divider = QRectF(inset_, 0, std::max<qreal>(0, width - inset_), 1);
    return l;
}

QSize SWRow::sizeHint() const {
    qreal w = 2 * padX + kit::textWidth(titleFont(), title_);
    // A long detail asks for at most 260, so it wraps instead of widening the row.
    if (detail_)
        w = std::max(w, 2 * padX + std::min<qreal>(kit::textWidth(detailFont(), *detail_), 260));
    if (leading_)
        w += sizeOf(leading_).width() + spacing;
    if (trailing_)
        w += sizeOf(trailing_).width() + spacing;
    // A title 80 wide with a trailing view 50 wide asks for 24 + 80 + 62 = 166, which leaves
    // layoutFor() exactly 80 for the title.
    const int width = int(std::ceil(w));
    return QSize(width, heightForWidth(width));
}

QSize SWRow::minimumSizeHint() const {
    return QSize(0, int(minHeight));
}

int SWRow::heightForWidth(int width) const {
    return int(std::ceil(layoutFor(width).height));
}

void SWRow::resizeEvent(QResizeEvent*) {
    placeControls();
}

void SWRow::placeControls() {
    const Layout l = layoutFor(width());
    if (leading_)
        leading_->setGeometry(l.leading.toAlignedRect());
    if (trailing_)
        trailing_->setGeometry(l.trailing.toAlignedRect());
}

bool SWRow::event(QEvent* e) {
    // A control that changes its size hint while the row is shown (a longer value, a new
    // shortcut, a message) asks its parent for a new layout: place it again at its new size,
    // and let the card know this row's own size may have changed too.
    if (e->type() == QEvent::LayoutRequest) {
        // Needed besides the call in resizeEvent(), because a control can change size while the
        // row keeps its own.
        placeControls();
        updateGeometry();
        update();
    }
    return QWidget::event(e);
}

void SWRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Layout l = layoutFor(width());
    kit::drawWrapped(p, l.title, titleFont(), Theme::text(), title_, 0);
    if (detail_)
        kit::drawWrapped(p, l.detail, detailFont(), Theme::text2(), *detail_, kDetailSpacing);
    if (!l.divider.isEmpty())
        p.fillRect(l.divider, Theme::divider());
}

// ---------------------------------------------------------------------------------------

SWSectionHeader::SWSectionHeader(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SWSectionHeader::sizeHint() const {
    // The padding counts twice across but once down: paintEvent() leaves it above the text and
    // none below.
    return QSize(int(kit::textWidth(captionFont(), text_) + 2 * kCaptionPad),
                 int(kit::lineHeight(captionFont()) + kCaptionPad));
}

void SWSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(captionFont());
    p.setPen(Theme::text2());
    p.drawText(QRectF(kCaptionPad, kCaptionPad, width() - 2 * kCaptionPad, height() - kCaptionPad),
               Qt::AlignLeft | Qt::AlignTop, text_);
}

// ---------------------------------------------------------------------------------------

SWFootnote::SWFootnote(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize SWFootnote::sizeHint() const {
    // Text wider than 320 is wrapped: the hint is then 320 + 8 = 328 wide and the height follows
    // from that width.
    const int w = int(std::min<qreal>(kit::textWidth(footnoteFont(), text_), 320) + 2 * kCaptionPad);
    return QSize(w, heightForWidth(w));
}

int SWFootnote::heightForWidth(int width) const {
    // The wrap width must equal the one paintEvent() draws with, or the lines would break
    // elsewhere than measured.
    return int(kit::wrappedHeight(footnoteFont(), text_, width - 2 * kCaptionPad, kFootnoteSpacing));
}

void SWFootnote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    kit::drawWrapped(p, QRectF(kCaptionPad, 0, width() - 2 * kCaptionPad, height()), footnoteFont(),
                     Theme::text2(), text_, kFootnoteSpacing);
}

// ---------------------------------------------------------------------------------------

namespace {
constexpr qreal kDot = 7;
constexpr qreal kDotGap = 5;
} // namespace

StatusLabel::StatusLabel(const QString& text, bool ok, QWidget* parent)
    : QWidget(parent), text_(text), ok_(ok) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusLabel::setText(const QString& text) {
    text_ = text;
    // The size policy is fixed, so a longer text gets its room only once the layout is told of the
    // new hint.
    updateGeometry();
    update();
}

// Only the colour depends on this flag, so the size hint stays valid and a repaint is enough.
void StatusLabel::setOk(bool ok) {
    ok_ = ok;
    update();
}

QColor StatusLabel::color() const {
    return ok_ ? Theme::green() : Theme::accent();
}

QSize StatusLabel::sizeHint() const {
    return QSize(int(kDot + kDotGap + kit::textWidth(statusFont(), text_)),
                 int(std::max(kDot, kit::lineHeight(statusFont()))));
}

void StatusLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color();
    // The dot is drawn without an outline. The pen has to be set again before the text, which
    // would not show without one.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0, (height() - kDot) / 2, kDot, kDot));
    p.setFont(statusFont());
    p.setPen(c);
    p.drawText(QRectF(kDot + kDotGap, 0, width() - kDot - kDotGap, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text_);
}
