/*
 * Runs the marking session's life cycle and passes raw input on to the objects that act on it. The
 * constructor wires the event tap's callbacks and the panel's buttons to this controller, which
 * hands each to the hover lookup, the selection, the review actions or the panel host. Two flags
 * steer the routing: active_ opens it, and holding_ decides whether a press is taken for marking
 * or left to the application below. The overlay is not patched piecemeal: updateOverlay() rebuilds
 * its whole state from the collaborators. Ending a session arms a delayed memory release, which
 * the next start cancels.
 */
#include "session/Session.h"

#include "core/FreedMemory.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/GlobalInput.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "review/PanelView.h"
#include "session/Coords.h"
#include "session/WindowList.h"
#include "style/Shadow.h"
#include "telemetry/Telemetry.h"

#include <QCoreApplication>
#include <QPixmapCache>
#include <QSet>
#include <QThread>
#include <cmath>

namespace {

// Also true while no application object exists, as there is then no thread to compare with and the
// assertions below must still pass.
bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// ---- Alerts ---------------------------------------------------------------------------

namespace Alerts {

void needAccessibility() {
    auto& platform = Platform::current();
    platform.workspace->activateSelf();
    const int choice = platform.dialogs->alert(
        QStringLiteral("Snagwise needs Accessibility"),
        QStringLiteral("It uses Accessibility to see which element is under the pointer and to catch clicks "
                       "while you hold the select key. Turn it on in Settings \u203a Accessibility."),
        {QStringLiteral("Open Settings"), QStringLiteral("Cancel")});
    // Only the first button, Open Settings, goes on to the request.
    if (choice != 0)
        return;
    // The same request as the permissions page and the welcome: it switches the desktop's
    // accessibility on, or says what to start.
    permissions::allowAccessibility();
}

} // namespace Alerts

// ---- Construction ---------------------------------------------------------------------

SessionController::SessionController(QObject* parent)
    : QObject(parent), prefs_(Prefs::shared()),
      // A lookup that finishes after the press was captured, or while a mark waits for its
      // picture, leaves the highlight alone.
      hover_(
          HoverLookup::Hooks{[this] { return holding_ && !selection_.captured() && !selection_.pending(); },
                             [this] { updateOverlay(); }}),
      selection_(store_, hover_, Selection::Hooks{[this] { return active_; }, [this] { updateOverlay(); }}),
      review_(store_, threads_, prefs_, panelModel_,
              ReviewActions::Hooks{[this] { selection_.commitCard(); }, [this] { panels_.relayoutPanel(); },
                                   [this] { panels_.focusExpanded(); }, [this] { return active_; },
                                   [this] { end(); },
                                   [](const Telemetry::Event& event) { usageSink()(event); }}),
      panels_(panelModel_,
              PanelHost::Hooks{[this](PanelMode mode) { return panelViewFactory()(mode, *this); },
                               [this] { review_.finishClear(); }}) {
    // The pointer reads null once the controller is gone, so a tap event or button click that
    // arrives later does nothing.
    QPointer<SessionController> weak(this);

    // Tap callbacks arrive on the main thread, inside the event's delivery.
    tap_.onDoubleTap = [weak] {
        Q_ASSERT(onMainThread());
        if (!weak)
            return;
        if (weak->active_)
            weak->end();
        else
            weak->start();
    };
    tap_.onFlags = [weak](quint64 flags) {
        Q_ASSERT(onMainThread());
        if (weak)
            weak->flagsChanged(flags);
    };
    tap_.onMouse = [weak](EventType type, const Event& event) {
        Q_ASSERT(onMainThread());
        // With the controller gone the answer is false, so the event goes on to its application
        // instead of being swallowed.
        return weak ? weak->mouse(type, event) : false;
    };
    tap_.onKey = [weak](const Event& event) {
        Q_ASSERT(onMainThread());
        return weak ? weak->key(event) : false;
    };

    // The panel's buttons.
    auto call = [weak](auto method) {
        // The method is copied into the handler, while the pointer is tested at each click rather
        // than once at wiring.
        return [weak, method] {
            if (weak)
                method(*weak);
        };
    };
    panelModel_.onToggle = call([](SessionController& s) { s.togglePanel(); });
    panelModel_.onStart = call([](SessionController& s) { s.start(); });
    panelModel_.onEnd = call([](SessionController& s) { s.end(); });
    panelModel_.onSend = call([](SessionController& s) { s.review_.send(); });
    panelModel_.onCopy = call([](SessionController& s) { s.review_.copyPrompt(); });
    panelModel_.onEdit = [weak](const QUuid& id) {
        if (weak)
            weak->selection_.edit(id);
    };
    panelModel_.onReload = call([](SessionController& s) { s.review_.reload(); });
    panelModel_.onChooseFolder = call([](SessionController& s) { s.review_.chooseFolder(); });
    panelModel_.onClear = call([](SessionController& s) { s.review_.clearAll(); });
    panelModel_.onUndo = call([](SessionController& s) { s.review_.undoClear(); });

    // Content changes re-fit the panel; relayoutPanel() itself waits for a later turn of the
    // main queue, once the views have the new state.
    auto refit = [weak] {
        if (weak)
            weak->panels_.relayoutPanel();
    };
    bag_.push_back(connect(&store_, &FeedbackStore::commentsChanged, this, refit));
    bag_.push_back(connect(&threads_, &ThreadStore::threadsChanged, this, refit));
    // One list can hold these signals because their pointers share a single type; a signal with
    // another signature needs a connect of its own.
    for (auto signal : {&PanelModel::tabChanged, &PanelModel::selectionsChanged, &PanelModel::pickingChanged,
                        &PanelModel::draftsChanged, &PanelModel::undoChanged, &PanelModel::statusChanged})
        bag_.push_back(connect(&panelModel_, signal, this, refit));
}

SessionController::~SessionController() {
    // QObject's own destructor would cut these connections too late: panels_ is destroyed before
    // the stores and the panel model, and refit must not reach it through a signal sent in
    // between.
    for (auto& c : bag_)
        disconnect(c);
    cancelRelease();
}

SessionController::MemoryRelease& SessionController::memoryRelease() {
    static MemoryRelease release = [] {
        // The caches are emptied first, so the memory they held is already free when giveBack()
        // runs.
        clearShadowCache();
        QPixmapCache::clear();
        FreedMemory::giveBack();
    };
    return release;
}

// Cancelling first keeps at most one release waiting, counted from the latest end.
void SessionController::scheduleRelease() {
    cancelRelease();
    QPointer<SessionController> weak(this);
    releaseTimer_ = sys::scheduler().after(releaseDelay, [weak] {
        if (!weak)
            return;
        // The timer has fired, so its id is forgotten; otherwise a later cancelRelease() would
        // cancel a spent id.
        weak->releaseTimer_ = 0;
        if (!weak->active_)
            memoryRelease()();
    });
}

void SessionController::cancelRelease() {
    // Zero stands for no timer. The scheduler is asked only while a platform exists, but the id is
    // dropped either way.
    if (releaseTimer_ && Platform::hasCurrent())
        sys::scheduler().cancel(releaseTimer_);
    releaseTimer_ = 0;
}

// The returned reference can be assigned to. The constructor's hook asks for the factory at each
// call, so a replacement takes effect from the next view made, even for a controller that already
// exists.
SessionController::PanelViewFactory& SessionController::panelViewFactory() {
    static PanelViewFactory factory = [](PanelMode mode, SessionController& controller) -> QWidget* {
        return new PanelView(mode, controller.panelModel(), controller.store(), controller.threads(),
                             controller.prefs());
    };
    return factory;
}

SessionController::UsageSink& SessionController::usageSink() {
    static UsageSink sink = [](const Telemetry::Event& event) { Telemetry::shared().record(event); };
    return sink;
}

quint64 SessionController::holdFlag(HoldKey key) {
    switch (key) {
    case HoldKey::option:
        return platform::InputEvent::option;
    case HoldKey::control:
        return platform::InputEvent::control;
    case HoldKey::command:
        return platform::InputEvent::command;
    case HoldKey::shift:
        return platform::InputEvent::shift;
    }
    // Reached only by a value outside the cases above, which is then treated as option.
    return platform::InputEvent::option;
}

QString SessionController::holdSymbol(HoldKey key) {
    return glyph(key);
}

// The flag changes before the signal goes out, so a handler that reads active() gets the new
// value.
void SessionController::setActive(bool on) {
    active_ = on;
    Q_EMIT activeChanged();
}

// ---- Lifecycle ------------------------------------------------------------------------

void SessionController::start() {
    if (active_)
        return;
    auto& platform = Platform::current();
    // The tap is tried only once access is granted. Either failure leaves before any session state
    // has changed.
    if (!platform.accessibility->isTrusted() || !tap_.start()) {
        Alerts::needAccessibility();
        return;
    }
    // From here the start cannot fail, so a release left waiting by the previous session is
    // dropped; it would empty the caches under the new one.
    cancelRelease();
    // The start time and the counts are set before setActive() emits, so handlers see a session
    // with fresh figures.
    startedAt_ = sys::clock().now();
    review_.resetCounts();
    setActive(true);
    panelModel_.setSessionActive(true);
    overlay_.show();
    showPanel(panelModel_.expanded());

    // Applications build their accessibility trees on request; ask every one on screen
    // now so the first pointing is not met by an empty tree.
    QSet<qint32> pids;
    // The set asks each process once, however many windows it has. Windows of an unknown process
    // carry pid 0 and are left out.
    for (const auto& window : WindowList::onScreen())
        if (window.pid > 0)
            pids.insert(window.pid);
    hover_.wake(pids);

    // The key may already be down, and no flag change would then report it until it was released
    // and pressed again. This must follow setActive(), since flagsChanged() starts no hold while
    // the session is inactive.
    const quint64 flags = platform.globalInput->currentFlags();
    if (flags & holdFlag(prefs_.holdKey()))
        flagsChanged(flags);
}

// Goes ahead without a running session if a panel exists, which is how a review opened on its own
// gets closed. The usage event, the signal and the memory release are kept for a session that
// really ran.
void SessionController::end() {
    if (!active_ && !panels_.panel())
        return;
    // Comes before the count and before selection_.reset(), so a comment committed here is part of
    // the reported total.
    selection_.commitCard();
    if (active_ && startedAt_) {
        // Milliseconds become seconds: 2500 is reported as 2.5.
        const double duration = startedAt_->msecsTo(sys::clock().now()) / 1000.0;
        usageSink()(Telemetry::Event::sessionEnd(store_.comments().size() + review_.sentComments(), duration,
                                                 review_.sent()));
    }
    startedAt_.reset();
    const bool wasActive = active_;
    // Handlers of the signal below already read an inactive session, but holding_, the selection
    // and the panel are only cleared after they return.
    active_ = false;
    if (wasActive)
        Q_EMIT activeChanged();
    panelModel_.setSessionActive(false);
    holding_ = false;
    selection_.reset();
    hover_.clear();
    overlay_.hide(false);
    panels_.hidePanel();
    if (wasActive)
        scheduleRelease();
}

bool SessionController::startTap() {
    return tap_.start();
}

void SessionController::clearComments() {
    store_.clear(false);
}

void SessionController::onActiveChanged(std::function<void()> handler) {
    // Each call adds a connection, so earlier handlers keep running beside the new one.
    connect(this, &SessionController::activeChanged, this, std::move(handler));
}

void SessionController::onCommentsChanged(std::function<void()> handler) {
    connect(&store_, &FeedbackStore::commentsChanged, this, std::move(handler));
}

// ---- Input routing --------------------------------------------------------------------

void SessionController::flagsChanged(quint64 flags) {
    // While the session is off or the preferences are recording, a flag change can end a hold but
    // never begin one.
    if (!active_ || prefs_.recording()) {
        if (!holding_)
            return;
        holding_ = false;
    } else {
        const bool down = flags & holdFlag(prefs_.holdKey());
        // Other modifiers change the flags too. With option as the hold key, adding shift leaves
        // down equal to holding_, and nothing happens.
        if (down == holding_)
            return;
        holding_ = down;
        if (down) {
            // The pointer is read afresh because the key can go down without any mouse move before
            // it. The overlay is then updated at once, without waiting for the lookup's result.
            hover_.setPointer(Platform::current().screens->pointer());
            hover_.scheduleLookup(hover_.pointer());
            updateOverlay();
            return;
        }
    }
    // A captured press still needs its levels after the key is let go; mouse() clears them when
    // the button comes up.
    if (!selection_.captured())
        hover_.clear();
    updateOverlay();
}

bool SessionController::key(const Event& event) {
    if (event.keyCode != 53)
        return false;
    // The selection decides whether the key is swallowed: with nothing to cancel, it should still
    // reach the application.
    return selection_.cancel();
}

bool SessionController::mouse(EventType type, const Event& event) {
    if (!active_)
        return false;
    const QPointF p = event.location;
    switch (type) {
    case EventType::leftMouseDown:
        if (!holding_ || ownWindow(p))
            return false;
        selection_.press(p);
        return true;
    case EventType::leftMouseUp:
        // The selection is asked, not holding_, because the key may be let go in the middle of a
        // press. An application that never saw the button go down must not see it come up.
        if (!selection_.release(p))
            return false;
        if (!holding_)
            hover_.clear();
        return true;
    case EventType::leftMouseDragged:
        // A drag whose press was not captured belongs to the application underneath.
        if (!selection_.captured())
            return false;
        hover_.setPointer(p);
        selection_.drag(p);
        return true;
    case EventType::mouseMoved:
        // Recorded with or without the hold key, since the overlay state carries the pointer as
        // well.
        hover_.setPointer(p);
        if (holding_) {
            if (ownWindow(p))
                hover_.clear();
            else
                hover_.scheduleLookup(p);
        }
        updateOverlay();
        // Moves are only watched, so applications keep getting them.
        return false;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
        // No context menus while pointing.
        return holding_ && !ownWindow(p);
    case EventType::scrollWheel:
        // Without levels there is no chain to walk, and the scroll goes to the window below.
        if (!holding_ || hover_.levels().isEmpty() || ownWindow(p))
            return false;
        hover_.walkChain(event);
        updateOverlay();
        return true;
    default:
        return false;
    }
}

// ---- The overlay and the session's own windows ----------------------------------------

OverlayState SessionController::overlayState() const {
    OverlayState state;
    const AXLevel* level = hover_.selected();
    // The same three conditions guard the constructor's hover hook; change them together, or
    // lookups will run for a highlight that is not shown.
    if (holding_ && !selection_.captured() && !selection_.pending() && level) {
        state.hover = *level;
        state.hoverStep = hover_.index();
        state.hoverSteps = int(hover_.levels().size());
    }
    state.drag = selection_.dragRect();
    state.pending = selection_.pending();
    // With three comments in the store the next mark is numbered 4, and with none it is 1.
    state.nextNumber = int(store_.comments().size()) + 1;
    state.holding = holding_;
    state.mouse = hover_.pointer();
    state.holdSymbol = holdSymbol(prefs_.holdKey());
    return state;
}

void SessionController::updateOverlay() {
    overlay_.setState(overlayState());
}

// The card and the collapsed pill take their own clicks; the expanded review panel is
// marked like any other window.
bool SessionController::ownWindow(QPointF at) const {
    // Panel frames are in the bottom-left space while the event's point is top-left, so each frame
    // is converted before the test.
    if (FloatingPanel* cardPanel = selection_.card().panel())
        if (Coords::appKit(cardPanel->frame()).contains(at))
            return true;
    FloatingPanel* panel = panels_.panel();
    if (panel && panel->isVisible() && !panelModel_.expanded())
        return Coords::appKit(panel->frame()).contains(at);
    return false;
}

// ---- Panel hosting and review ---------------------------------------------------------

void SessionController::showPanel(bool expanded) {
    // Does not prepare the review, unlike the expanding branch of togglePanel().
    panels_.showPanel(expanded);
}

void SessionController::togglePanel() {
    if (panelModel_.expanded() && !active_) {
        panels_.hidePanel(); // a review opened without a session closes instead of collapsing
        return;
    }
    const bool expanding = !panelModel_.expanded();
    // Prepared before the switch, so the expanded view opens on a ready review; collapsing needs
    // no preparation.
    if (expanding)
        prepareReview();
    panels_.switchPanel(expanding);
}

void SessionController::prepareReview() {
    review_.prepareReview();
}
