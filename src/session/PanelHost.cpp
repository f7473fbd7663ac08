// The floating panel: the collapsed pill or the expanded review panel, its place on
// screen and the place the user dragged it to, remembered per display.
#include "session/PanelHost.h"

#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/Screens.h"
#include "session/Coords.h"
#include "session/ReviewableWindows.h"
#include "session/ScreenLookup.h"
#include "style/Theme.h"

#include <QEvent>
#include <QRegularExpression>
#include <cmath>

namespace {

// One dictionary is kept under this key, with an entry per display: the name from positionKey
// mapped to the anchor written by pointText.
const QString positionsKey = QStringLiteral("panelPositions");

// Re-fits the panel whenever a face's natural size changes: a hosted view that grows or
// shrinks asks its parent, the shell, to lay it out again.
class RefitOnLayout : public QObject {
public:
    // The parent owns the filter. makePanel passes the shell, so the filter and its callback go
    // away together with the shell they watch.
    RefitOnLayout(QObject* parent, std::function<void()> refit) : QObject(parent), refit_(std::move(refit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The request is only observed: the base class returns false, so the shell still handles
        // the event itself.
        if (event->type() == QEvent::LayoutRequest)
            refit_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> refit_;
};

// "panelPositions" as a dictionary of texts; anything else reads as empty.
QVariantMap storedPositions() {
    const auto map = sys::defaults().standard().dictionaryValue(positionsKey);
    if (!map)
        return {};
    // A single value that isn't text makes the whole dictionary read as empty, so savedAnchor
    // finds nothing for any display and the next panelMoved starts from an empty map.
    for (auto it = map->cbegin(); it != map->cend(); ++it)
        if (it.value().typeId() != QMetaType::QString)
            return {};
    return *map;
}

// The platform's screens in the bottom-left space.
QRectF flipped(const QRectF& r) {
    return Coords::appKit(r);
}

} // namespace

PanelHost::PanelHost(PanelModel& model, Hooks hooks) : model_(model), hooks_(std::move(hooks)) {}

PanelHost::~PanelHost() {
    // A panel already handed over by hidePanel is not deleted here, since panel_ was cleared; the
    // end of its hide animation deletes it.
    delete panel_.data();
}

QString PanelHost::positionKey(quint32 displayID) {
    return QStringLiteral("pill-") + QString::number(displayID);
}

QString PanelHost::pointText(QPointF point) {
    // Seventeen significant digits let a double survive the trip through text unchanged. The point
    // (640.5, 24) becomes "{640.5, 24}", which pointFromText reads back.
    return QStringLiteral("{%1, %2}").arg(point.x(), 0, 'g', 17).arg(point.y(), 0, 'g', 17);
}

std::optional<QPointF> PanelHost::pointFromText(const QString& text) {
    // Accepts what pointText writes, plus loose spaces, signs and exponents. A number must end its
    // mantissa in a digit, so ".5" passes while "5.", "nan" and "inf" give no point.
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*\{\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*,\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*\}\s*$)"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return QPointF(match.captured(1).toDouble(), match.captured(2).toDouble());
}

double PanelHost::pillRadius() const {
    // Half the height rounds the ends fully: a pill 44 high gets a radius of 22. The fallback
    // serves while there is no pill view.
    return pillHost_ ? pillHost_->sizeHint().height() / 2.0 : pillHeightFallback / 2;
}

FloatingPanel* PanelHost::makePanel(bool expanded) {
    auto* panel = new FloatingPanel(panelLevel);
    Theme::applyAppearance(panel);
    ShellView* shell = panel->shell();
    // Both faces are made up front and differ only in visibility, so switchPanel can swap them
    // within the same window.
    QWidget* pill = hooks_.makeView(PanelMode::pill);
    QWidget* review = hooks_.makeView(PanelMode::review);
    for (QWidget* host : {pill, review}) {
        host->setParent(shell);
        host->setGeometry(shell->rect()); // the shell keeps its content views at its size
    }
    pill->setVisible(!expanded);
    review->setVisible(expanded);
    pillHost_ = pill;
    reviewHost_ = review;
    QPointer<PanelHost> weak(this);
    // The shell can outlive this host's interest in it, because a hidden panel stays alive until
    // its animation ends. Hence the check on both the host and panel_.
    shell->installEventFilter(new RefitOnLayout(shell, [weak] {
        if (weak && weak->panel_)
            weak->relayoutPanel();
    }));
    // The connection is kept so that hidePanel can cut it before the hide animation moves the
    // window.
    moveObserver_ = connect(panel, &FloatingPanel::moved, this, [weak] {
        if (weak)
            weak->panelMoved();
    });
    return panel;
}

void PanelHost::showPanel(bool expanded) {
    // A panel already on screen is reused. switchPanel does nothing when the mode is unchanged,
    // yet an expanded panel still gets the focus.
    if (panel_) {
        switchPanel(expanded);
        if (expanded)
            panel_->focus();
        return;
    }
    auto& screens = *Platform::current().screens;
    const auto screen = ScreenLookup::containing(screens.pointer());
    if (!screen)
        return; // no display at all: there is nowhere to show it
    model_.setExpanded(expanded);
    panel_ = makePanel(expanded);
    if (auto saved = savedAnchor(*screen)) {
        // The anchor is the middle of the panel's bottom edge, with y pointing up. Both faces hang
        // on the same anchor, so expanding grows the panel upward from where the pill sat.
        anchor_ = saved;
    } else {
        const QRectF visible = flipped(screen->visibleFrame);
        anchor_ = QPointF(visible.center().x(), visible.top() + panelLift); // y up: top() is the bottom edge
    }
    // Keeps panelMoved from storing the frame set while the motion is being started; afterwards
    // panel_->motion() does that job for as long as it runs.
    movingPanel_ = true;
    const QRectF frame = panelFrame(expanded);
    if (expanded) {
        PanelMotion::show(panel_, frame, Motion::Anchor::bottom, 0.65, 16);
        movingPanel_ = false;
        panel_->orderFrontRegardless();
        ReviewableWindows::setMarkedOnly(panel_, true);
        panel_->focus();
    } else {
        PanelMotion::show(panel_, frame, Motion::Anchor::centre, 0.56, pillRadius());
        movingPanel_ = false;
        panel_->orderFrontRegardless();
        ReviewableWindows::setMarkedOnly(panel_, false);
    }
}

QRectF PanelHost::panelFrame(bool expanded) const {
    QWidget* host = expanded ? reviewHost_.data() : pillHost_.data();
    if (!host)
        return {};
    const QSize fitting = host->sizeHint();
    const double w = fitting.width(), h = fitting.height();
    const QPointF a = anchor_.value_or(QPointF(0, 0));
    auto& screens = *Platform::current().screens;
    std::optional<platform::Display> screen;
    // The extra point on each side keeps an anchor on or just past an edge with its display. Where
    // neighbours both match, the first one listed wins; with no match the main display is used.
    for (const auto& d : screens.displays())
        if (flipped(d.frame).adjusted(-1, -1, 1, 1).contains(a)) {
            screen = d;
            break;
        }
    if (!screen)
        screen = screens.mainDisplay();
    double x = a.x() - w / 2, y = a.y();
    if (screen) {
        // In the bottom-left space the rectangle's top() is its lowest edge.
        const QRectF v = flipped(screen->visibleFrame);
        const double minX = v.left(), maxX = v.right(), minY = v.top(), maxY = v.bottom();
        // The far edge is applied last, so it wins when the panel is too large for the space. With
        // a visible width of 1000 from 0, a panel 200 wide and a margin of 10, x stays between 10
        // and 790.
        x = std::min(std::max(x, minX + panelMargin), maxX - w - panelMargin);
        y = std::min(std::max(y, minY + panelMargin), maxY - h - panelMargin);
    }
    // Rounds outward to whole points so that nothing is cut off: x 100.5 with width 200 spans 100
    // to 301, a width of 201.
    const double left = std::floor(x), bottom = std::floor(y);
    const double right = std::ceil(x + w), top = std::ceil(y + h);
    return QRectF(left, bottom, right - left, top - bottom);
}

void PanelHost::switchPanel(bool expanded) {
    if (!panel_ || !pillHost_ || !reviewHost_ || model_.expanded() == expanded)
        return;
    // A switch in the middle of a motion takes the frame that motion was heading for, so the
    // leaving face keeps its settled size rather than a passing one.
    PanelMotion* running = panel_->motion();
    const QRectF source =
        running && running->kind().type != PanelMotion::Kind::hide ? running->target() : panel_->frame();
    model_.setExpanded(expanded);
    ReviewableWindows::setMarkedOnly(panel_, expanded);
    PanelMotion::Swap swap;
    swap.leavingRect = source;
    if (expanded) {
        swap.entering = reviewHost_.data();
        // When expanding, the two ranges overlap: the review starts at 0.2 and the pill ends at
        // 0.25. When collapsing they leave a gap, from 0.45 to 0.55.
        swap.enter = {0.2, 0.6};
        swap.leaving = pillHost_.data();
        swap.leave = {0, 0.25};
    } else {
        swap.entering = pillHost_.data();
        swap.enter = {0.55, 0.95};
        swap.leaving = reviewHost_.data();
        swap.leave = {0, 0.45};
    }
    movingPanel_ = true;
    const QRectF target = panelFrame(expanded);
    if (expanded) {
        PanelMotion::resize(panel_, target, 16, 0.5, true, swap, nullptr);
        movingPanel_ = false;
        panel_->focus();
    } else {
        PanelMotion::resize(panel_, target, pillRadius(), 0.42, false, swap, nullptr);
        movingPanel_ = false;
        if (QWidget* focused = panel_->focusWidget())
            focused->clearFocus(); // a text field gives up the keyboard
    }
}

void PanelHost::hidePanel() {
    if (!panel_)
        return;
    // Cut first, so that no frame of the hide animation can be stored as a place the user chose.
    disconnect(moveObserver_);
    moveObserver_ = {};
    // Read before the hook runs and the model is reset, since the anchor and duration of the hide
    // depend on the mode being left.
    const bool expanded = model_.expanded();
    if (hooks_.beforeHide)
        hooks_.beforeHide();
    FloatingPanel* panel = panel_;
    if (const quint32 number = ReviewableWindows::number(panel); number > 0) {
        // The set is shared, so it is changed only under its lock. A number of 0 means there is no
        // entry to remove.
        std::lock_guard lock(ReviewableWindows::lock());
        ReviewableWindows::markedOnly().remove(number);
    }
    if (QWidget* focused = panel->focusWidget())
        focused->clearFocus();
    // The window remains on screen while it animates out, and must not take clicks meanwhile.
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<FloatingPanel> guard(panel);
    PanelMotion::hide(panel, expanded ? Motion::Anchor::bottom : Motion::Anchor::centre,
                      expanded ? 0.45 : 0.4, [guard] {
                          if (guard)
                              guard->deleteLater(); // a new window is made for the next show
                      });
    // Cleared at once, not when the animation ends, so that a showPanel in between builds a fresh
    // panel instead of reviving the leaving one.
    panel_ = nullptr;
    pillHost_ = nullptr;
    reviewHost_ = nullptr;
    model_.setExpanded(false);
}

void PanelHost::relayoutPanel() {
    if (!panel_)
        return;
    QPointer<PanelHost> weak(this);
    // Posted rather than done in place, because the call comes from inside the shell's event
    // filter. The panel may be hidden or switched before this runs, so the pointers are checked
    // again and the mode is read only now.
    sys::scheduler().post([weak] {
        if (!weak || !weak->panel_)
            return;
        PanelHost& self = *weak;
        const bool expanded = self.model_.expanded();
        self.movingPanel_ = true;
        const QRectF target = self.panelFrame(expanded);
        const double radius = expanded ? 16 : self.pillRadius();
        if (PanelMotion* running = self.panel_->motion()) {
            if (running->kind().type != PanelMotion::Kind::hide) {
                running->setTarget(target); // bends toward the new frame without restarting
                running->setRadius(radius);
            }
        } else if (self.panel_->frame() != target) {
            // Reached only when no motion runs and the size really changed; an equal frame ends
            // the chain if a resize itself causes another layout request.
            PanelMotion::resize(self.panel_, target, radius, 0.38, false, std::nullopt, nullptr);
        }
        self.movingPanel_ = false;
    });
}

void PanelHost::panelMoved() {
    if (movingPanel_ || !panel_ || panel_->motion())
        return; // frames set by animations are never stored
    const QRectF frame = panel_->frame();
    // The panel's frame has y pointing up while the displays' frames have it pointing down, so the
    // centre is converted before the lookup. A centre off every display leaves the anchor and the
    // stored places as they were.
    const QPointF topLeftCentre = Coords::appKit(frame).center();
    std::optional<platform::Display> screen;
    for (const auto& d : Platform::current().screens->displays())
        if (ScreenLookup::contains(d.frame, topLeftCentre)) {
            screen = d;
            break;
        }
    if (!screen)
        return;
    // The inverse of panelFrame: a frame at x 400, 200 wide, with its lowest edge at 100 gives the
    // anchor (500, 100).
    anchor_ = QPointF(frame.center().x(), frame.top()); // y up: top() is the bottom edge
    // The whole dictionary is read, changed and written back, which keeps the places of the other
    // displays.
    QVariantMap positions = storedPositions();
    positions.insert(positionKey(ScreenLookup::displayID(*screen)), pointText(*anchor_));
    sys::defaults().standard().set(positionsKey, positions);
}

std::optional<QPointF> PanelHost::savedAnchor(const platform::Display& screen) const {
    const QVariantMap positions = storedPositions();
    const auto it = positions.constFind(positionKey(ScreenLookup::displayID(screen)));
    if (it == positions.constEnd())
        return std::nullopt;
    const auto point = pointFromText(it.value().toString());
    // A place is used only if it still lies on its display. A saved x of 1800 on a display that
    // now spans 0 to 1440 is refused, and showPanel falls back to the default place.
    if (!point || !ScreenLookup::contains(flipped(screen.frame), *point))
        return std::nullopt;
    return point;
}

void PanelHost::focusExpanded() {
    // A collapsed pill is left without focus.
    if (panel_ && model_.expanded())
        panel_->focus();
}
