/*
 * Shows the animated stage with four text rows beneath it, all driven by the stage's clock. Each
 * row listens to StageView::timeChanged, works out from the stage's time whether it is lit, and
 * repaints itself; the step does not push any state to it. The rows hold references into the
 * step's texts_ array, so refresh() overwrites that array in place and then tells the rows to
 * measure and paint again. The step itself paints just the stage's shadow.
 */
#include "onboarding/HowItWorksStep.h"

#include "controls/Paint.h"
#include "core/Settings.h"
#include "style/Theme.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// One explanatory row: its number on a disc, the title and the detail, and while it is lit
// the progress of its phase. It reads the time from the stage, so both show the same frame.
class HowRow : public QWidget {
public:
    static constexpr double padX = 8, padY = 7, disc = 20, gap = 10, barGap = 5, barHeight = 2;

    // isLit() reads index_ and stage_, so both must stay declared before lit_, since members are
    // initialised in declaration order. `text` and `stage` are kept as references and must outlive
    // the row.
    HowRow(int index, const HowItWorksStep::Row& text, const StageView& stage, QWidget* parent)
        : QWidget(parent), index_(index), text_(text), stage_(stage), lit_(isLit()) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QObject::connect(&stage, &StageView::timeChanged, this, [this] {
            // lit_ remembers the last state seen, so the costly relayout happens on the frames
            // where the row turns on or off, not on every tick.
            if (isLit() != lit_) {
                lit_ = isLit();
                updateGeometry(); // the lit row is taller by its progress bar
                update();
            } else if (lit_) {
                // Only the progress bar moves while the row stays lit.
                update(bar_.isEmpty() ? rect() : bar_.toAlignedRect().adjusted(-1, -1, 1, 1));
            }
        });
    }

    // For when the text behind the reference has changed: a longer detail may wrap onto more
    // lines, so the height is asked for again as well as the painting.
    void textChanged() {
        updateGeometry();
        update();
    }

    static QFont titleFont() { return Theme::font(12.5, QFont::DemiBold); }
    static QFont detailFont() { return Theme::font(11); }

    bool isLit() const { return HowItWorksStep::activeRow(stage_.time()) == index_; }

    bool hasHeightForWidth() const override { return true; }
    // Height is the padding plus the taller of the disc and the text column. At width 384 the
    // column is 384 - 16 - 20 - 10 = 338 wide. The arithmetic has to match paintEvent(), or the
    // text or the bar would run out of the row. The floor of 1 keeps the wrapping width positive
    // in a very narrow row.
    int heightForWidth(int w) const override {
        const double column = std::max(1.0, w - 2 * padX - disc - gap);
        double h =
            kit::lineHeight(titleFont()) + 1 + kit::wrappedHeight(detailFont(), text_.detail, column, 0);
        if (lit_)
            h += barGap + barHeight;
        // Rounded up so that a fractional line height does not clip the last line.
        return int(std::ceil(2 * padY + std::max(disc, h)));
    }
    QSize sizeHint() const override { return QSize(384, heightForWidth(384)); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const bool lit = isLit();
        const QRectF r = rect();
        // The timer's update() asks for the bar's aligned rectangle grown by 1. Aligning adds less
        // than 1 more on each side, so such a request fits within the margin of 2 and skips the
        // text drawing. A larger dirty area, or a bar not yet measured, takes the full path below.
        if (lit && !bar_.isEmpty() && bar_.adjusted(-2, -2, 2, 2).contains(QRectF(event->rect()))) {
            // A frame of the running phase: the card's face under the bar, then the bar.
            kit::fill(p, kit::roundedRect(r, 9), Theme::card());
            paintBar(p);
            return;
        }
        if (lit) {
            kit::fill(p, kit::roundedRect(r, 9), Theme::card());
            kit::strokeInside(p, r, 9, 0.5, kit::black(0.08));
        } else {
            // Applies to everything painted after it, so the disc and both texts of an unlit row
            // fade together.
            p.setOpacity(0.5);
        }
        QPainterPath circle;
        const QRectF number(padX, padY, disc, disc);
        circle.addEllipse(number);
        kit::fill(p, circle, lit ? Theme::accent() : Theme::text3());
        p.setFont(Theme::font(10.5, QFont::Bold));
        p.setPen(Qt::white);
        p.drawText(number, Qt::AlignCenter, QString::number(index_ + 1));

        const double x = padX + disc + gap, column = r.width() - x - padX;
        double y = padY;
        const double th = kit::lineHeight(titleFont());
        p.setFont(titleFont());
        p.setPen(Theme::text());
        p.drawText(QRectF(x, y, column, th), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text_.title);
        y += th + 1;
        const double dh = kit::wrappedHeight(detailFont(), text_.detail, column, 0);
        kit::drawWrapped(p, QRectF(x, y, column, dh), detailFont(), Theme::text2(), text_.detail, 0);
        y += dh;
        // Recorded for the next tick, which uses it to limit its repaint. Emptying it in an unlit
        // row makes the first frame after lighting a full one.
        bar_ = lit ? QRectF(x, y + barGap, column, barHeight) : QRectF();
        if (lit)
            paintBar(p);
    }

    // Draws the track over its full width, then the finished share on top. With rowProgress 0.25
    // and a 338-point track, the accent part is 84.5 points wide. At 0 nothing is drawn over the
    // track.
    void paintBar(QPainter& p) const {
        kit::fill(p, kit::capsule(bar_), Theme::divider());
        const double done = stage::frameAt(stage_.time()).rowProgress;
        if (done > 0)
            kit::fill(p, kit::capsule(QRectF(bar_.topLeft(), QSizeF(bar_.width() * done, barHeight))),
                      Theme::accent());
    }

private:
    int index_;
    const HowItWorksStep::Row& text_;
    const StageView& stage_;
    bool lit_;
    QRectF bar_; // the progress bar's track, as last painted; empty while not lit
};

} // namespace

stage::Keys HowItWorksStep::stageKeys(const Prefs& prefs) {
    stage::Keys keys;
    keys.hold = glyph(prefs.holdKey());
    // In shortcut mode keys.tap keeps its default value.
    if (prefs.startMode() != StartMode::shortcut)
        keys.tap = glyph(prefs.tapKey());
    return keys;
}

// The order must follow the stage's phases, because a row is lit when its index equals
// activeRow().
std::array<HowItWorksStep::Row, 4> HowItWorksStep::rows(const Prefs& prefs) {
    return {{
        {prefs.startTitle(), QStringLiteral("The pill shows up. You're in a session.")},
        {QStringLiteral("Hold ") + glyph(prefs.holdKey()) + QStringLiteral(" and point"),
         QStringLiteral("Click a thing, or drag a box around it.")},
        {QStringLiteral("Say what's wrong"), QStringLiteral("Type what's off.")},
        {QStringLiteral("Send it off"),
         QStringLiteral("Pick a thread. It goes as one prompt with screenshots.")},
    }};
}

HowItWorksStep::HowItWorksStep(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    texts_ = rows(prefs_);
    auto* column = new QVBoxLayout(this);
    // The step's page: 28 points at the sides and 56 at the top, the heading, then the stage
    // 14 points below it and the rows 14 points below the stage.
    column->setContentsMargins(28, 56, 28, 0);
    column->setSpacing(0);

    title_ = new QLabel(QStringLiteral("How it works"), this);
    QFont tf = Theme::font(21, QFont::Bold);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    title_->setFont(tf);
    Theme::setTextColour(title_, Theme::text());
    column->addWidget(title_);
    column->addSpacing(14);

    stage_ = new StageView(this);
    stage_->setKeys(stageKeys(prefs_));
    // Left alignment lets the stage keep its own width instead of being stretched across the
    // column.
    column->addWidget(stage_, 0, Qt::AlignLeft);
    column->addSpacing(14);

    for (int i = 0; i < 4; ++i) {
        // Passes a reference to the array element, so texts_ has to be filled before this loop and
        // never replaced by another container.
        rows_[i] = new HowRow(i, texts_[i], *stage_, this);
        column->addWidget(rows_[i]);
        if (i < 3)
            column->addSpacing(2);
    }
    column->addStretch(1);

    for (auto signal : {&Prefs::startModeChanged, &Prefs::tapKeyChanged, &Prefs::holdKeyChanged,
                        &Prefs::startShortcutChanged})
        connect(&prefs_, signal, this, &HowItWorksStep::refresh);
}

// New texts go in first, since textChanged() makes each row measure what its reference now shows.
// The cast holds because the constructor puts nothing but HowRow objects into rows_.
void HowItWorksStep::refresh() {
    texts_ = rows(prefs_);
    stage_->setKeys(stageKeys(prefs_));
    for (QWidget* row : rows_)
        static_cast<HowRow*>(row)->textChanged();
}

// at() throws std::out_of_range for an index outside 0 to 3.
QRect HowItWorksStep::rowGeometry(int i) const {
    return rows_.at(i)->geometry();
}

void HowItWorksStep::paintEvent(QPaintEvent*) {
    // The stage's shadow falls outside the stage itself, onto the step.
    QPainter p(this);
    // A child widget cannot paint beyond its own rectangle, so the parent draws this, using the
    // stage's geometry in the parent's coordinates.
    stage::paintShadow(p, stage_->geometry());
}
