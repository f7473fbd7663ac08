/*
 * Draws two controls: a row of toggle chips over a bound set of apps, and a command field with a
 * copy button. For the chips, chipRects() feeds painting, press and release alike, so the drawn
 * and the clickable areas agree. A completed click goes through the static rules, and the result
 * is written to the binding only when it differs. The shown set is read from the binding at each
 * paint and click, with no copy kept here. After a copy the button's symbol changes at once and is
 * set back by a scheduler callback.
 */
#include "controls/Chips.h"

#include "controls/Buttons.h"
#include "controls/Paint.h"
#include "controls/Tiles.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "style/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace {
constexpr qreal kTile = 20;
constexpr qreal kTileGap = 7;
constexpr qreal kLead = 5;
constexpr qreal kTrail = 10;
constexpr qreal kRadius = 8;
QFont chipFont() {
    return Theme::font(12.5, QFont::Medium);
}
// The fixed parts add up to 42, so a name 50 wide makes a chip 92 wide. paintEvent() takes the
// same parts off again to place the name, so a change here must be matched there.
qreal chipWidth(AppID app) {
    return kLead + kTile + kTileGap + kit::textWidth(chipFont(), displayName(app)) + kTrail;
}
} // namespace

DestinationChips::DestinationChips(QList<AppID> apps, AppSet installed, Binding<AppSet> shown,
                                   QWidget* parent)
    : QWidget(parent), apps_(std::move(apps)), installed_(std::move(installed)), shown_(std::move(shown)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An app can be in the shown set without being installed; it then reads as off but stays in the
// set.
bool DestinationChips::isOn(AppID app, const AppSet& installed, const AppSet& shown) {
    return installed.contains(app) && shown.contains(app);
}

DestinationChips::AppSet DestinationChips::afterClick(AppID app, const AppSet& installed,
                                                      const AppSet& shown) {
    if (!installed.contains(app))
        return shown;
    AppSet next = shown;
    if (isOn(app, installed, shown)) {
        // Every member counts, installed or not: the set never becomes empty by a click.
        if (shown.size() < 2)
            return shown;
        // With A installed, C not, and {A, C} shown, a click on A passes the size test and leaves
        // {C}; from {A} alone the same click changes nothing.
        next.remove(app);
    } else {
        next.insert(app);
    }
    return next;
}

QList<QRectF> DestinationChips::chipRects() const {
    QList<QRectF> rects;
    qreal x = 0;
    // Centres the chips when the widget is taller than they are: a height of 34 gives a top of 2.
    const qreal top = (height() - chipHeight) / 2;
    for (AppID app : apps_) {
        const qreal w = chipWidth(app);
        rects << QRectF(x, top, w, chipHeight);
        // Widths of 80 and 90 put the chips at 0 and 86, and a third at 182.
        x += w + spacing;
    }
    return rects;
}

void DestinationChips::click(AppID app) {
    const AppSet shown = shown_();
    const AppSet next = afterClick(app, installed_, shown);
    // A refused click returns the same set, so the binding's writer is not called for it.
    if (next != shown)
        shown_.write(next);
    update();
}

QSize DestinationChips::sizeHint() const {
    qreal w = 0;
    for (AppID app : apps_)
        w += chipWidth(app);
    // There is one gap fewer than there are chips. Without the check an empty row would get a
    // width of -6.
    if (!apps_.isEmpty())
        w += spacing * (apps_.size() - 1);
    // Rounded up, since cutting off the fraction would clip the last chip's right edge.
    return QSize(int(std::ceil(w)), int(chipHeight));
}

void DestinationChips::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        press_.press(chipRects(), e->position());
}

void DestinationChips::mouseReleaseEvent(QMouseEvent* e) {
    // Leaving before release() matters: another button let go while the left one is down must not
    // use up the press.
    if (e->button() != Qt::LeftButton)
        return;
    // The index fits apps_ because chipRects() makes one rectangle per app in the same order.
    if (const int i = press_.release(chipRects(), e->position()); i >= 0)
        click(apps_[i]);
}

void DestinationChips::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Read once, so the whole row is painted from one state of the set.
    const AppSet shown = shown_();
    const QList<QRectF> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i) {
        const AppID app = apps_[i];
        const QRectF r = rects[i];
        const bool on = isOn(app, installed_, shown);
        // Set for each chip, because the painter would otherwise carry a dimmed chip's 0.45 over
        // to the next one.
        p.setOpacity(chipOpacity(app));
        kit::fill(p, kit::roundedRect(r, kRadius), on ? Theme::accentSoft() : QColor(Qt::white));
        if (on)
            kit::strokeInside(p, r, kRadius, 1.25, Theme::accent());
        else
            kit::strokeInside(p, r, kRadius, 0.5, kit::black(0.14));
        // The tile sits (30 - 20) / 2 = 5 below the chip's top, the same distance as kLead from
        // its left edge.
        const QRectF tile(r.left() + kLead, r.top() + (chipHeight - kTile) / 2, kTile, kTile);
        AppTile::paint(p, app, tile);
        p.setFont(chipFont());
        p.setPen(Theme::text());
        p.drawText(QRectF(tile.right() + kTileGap, r.top(), r.right() - kTrail - tile.right() - kTileGap,
                          chipHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, displayName(app));
    }
}

// ---------------------------------------------------------------------------------------

namespace {

// The command's box: monospaced text on a quiet fill, cut at the tail. The cut is only how it
// is drawn: the field holds the whole command, so whatever the user selects and copies is
// the command itself, never the "…" of the drawing.
class CommandField : public QLineEdit {
public:
    explicit CommandField(const QString& command, QWidget* parent)
        : QLineEdit(command, parent), command_(command) {
        // Must come before the height is set below, which is measured from font().
        setFont(Theme::monoFont(10.5, QFont::Normal));
        setReadOnly(true);
        setFrame(false);
        setFocusPolicy(Qt::ClickFocus);
        setTextMargins(8, 6, 8, 6);
        QPalette pal = palette();
        // The line edit's own background would otherwise cover the rounded fill that paintEvent()
        // draws first.
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Theme::text());
        setPalette(pal);
        setToolTip(command_);
        // Ignored lets the layout make the field narrower than the command; the elided drawing
        // depends on that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The 12 is the top and bottom text margins of 6 each; sizeHint() repeats it and adds 16
        // for the two sides.
        setFixedHeight(int(kit::lineHeight(font())) + 12);
        setCursorPosition(0);
    }
    QSize sizeHint() const override {
        return QSize(int(kit::textWidth(font(), command_)) + 16, int(kit::lineHeight(font())) + 12);
    }
    // The text as drawn at the field's width.
    QString shown() const { return fontMetrics().elidedText(command_, Qt::ElideRight, textArea().width()); }

protected:
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // A selection left behind would not be visible at rest, and the cursor goes back to the
        // start so that the next focus begins at the command's head.
        deselect();
        setCursorPosition(0);
    }
    void paintEvent(QPaintEvent* e) override {
        {
            // The inner block ends this painter before the base class opens its own; Qt does not
            // allow two active painters on one widget.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            kit::fill(p, kit::roundedRect(QRectF(rect()), 6), Theme::field());
            if (!hasFocus()) {
                // At rest the command is drawn cut at the tail; while the user selects in
                // it, the line edit draws the whole text, scrolled as the selection needs.
                p.setFont(font());
                p.setPen(Theme::text());
                p.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter, shown());
                return;
            }
        }
        QLineEdit::paintEvent(e);
    }

private:
    // Repeats the margins given to setTextMargins(); change both together.
    QRect textArea() const { return rect().marginsRemoved(QMargins(8, 6, 8, 6)); }

    QString command_;
};

} // namespace

CopyCommand::CopyCommand(const QString& command, QWidget* parent) : QWidget(parent), command_(command) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    field_ = new CommandField(command_, this);
    button_ = new SWButton(
        QString(), SWButtonStyle{SWButtonStyle::Kind::soft, false}, [this] { copy(); }, this);
    button_->setToolTip(QStringLiteral("Copy"));
    // The field alone has a stretch factor, so it takes the width the button leaves over.
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    refreshButton();
}

QString CopyCommand::shownText() const {
    // The cast holds because the constructor puts nothing but a CommandField in field_.
    return static_cast<const CommandField*>(field_)->shown();
}

void CopyCommand::refreshButton() {
    if (copied_)
        button_->setSymbol(QStringLiteral("checkmark"), 11, Theme::green());
    else
        button_->setSymbol(QStringLiteral("doc.on.doc"), 11, Theme::text());
}

void CopyCommand::copy() {
    // Replacing the clipboard's contents is one step for the pasteboard service.
    Platform::current().pasteboard->setPlainText(command_);
    copied_ = true;
    refreshButton();
    // The widget may be deleted before the callback runs, so the callback holds a guarded pointer
    // instead of this.
    QPointer<CopyCommand> self(this);
    sys::scheduler().after(checkSeconds, [self] {
        if (!self)
            return;
        self->copied_ = false;
        self->refreshButton();
    });
}
