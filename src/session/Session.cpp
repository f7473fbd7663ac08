#include "session/Session.h"

#include "core/FreedMemory.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/GlobalInput.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"
#include "review/PanelView.h"
#include "session/WindowList.h"
#include "style/Shadow.h"
#include "telemetry/Telemetry.h"

#include <QCoreApplication>
#include <QPixmapCache>
#include <QSet>
#include <QThread>
#include <cmath>

namespace {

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
      axQueue_(Platform::current().queues->named(QStringLiteral("snagwise.ax"))) {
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
        return weak ? weak->mouse(type, event) : false;
    };
    tap_.onKey = [weak](const Event& event) {
        Q_ASSERT(onMainThread());
        return weak ? weak->key(event) : false;
    };

    // The panel's buttons.
    auto call = [weak](void (SessionController::*method)()) {
        return [weak, method] {
            if (weak)
                (weak.data()->*method)();
        };
    };
    panelModel_.onToggle = call(&SessionController::togglePanel);
    panelModel_.onStart = call(&SessionController::start);
    panelModel_.onEnd = call(&SessionController::end);
    panelModel_.onSend = call(&SessionController::send);
    panelModel_.onCopy = call(&SessionController::copyPrompt);
    panelModel_.onEdit = [weak](const QUuid& id) {
        if (weak)
            weak->edit(id);
    };
    panelModel_.onReload = call(&SessionController::reload);
    panelModel_.onChooseFolder = call(&SessionController::chooseFolder);
    panelModel_.onClear = call(&SessionController::clearAll);
    panelModel_.onUndo = call(&SessionController::undoClear);

    // Content changes re-fit the panel; relayoutPanel() itself waits for a later turn of the
    // main queue, once the views have the new state.
    auto refit = [weak] {
        if (weak && weak->panel_)
            weak->relayoutPanel();
    };
    bag_.push_back(connect(&store_, &FeedbackStore::commentsChanged, this, refit));
    bag_.push_back(connect(&threads_, &ThreadStore::threadsChanged, this, refit));
    for (auto signal : {&PanelModel::tabChanged, &PanelModel::selectionsChanged, &PanelModel::pickingChanged,
                        &PanelModel::draftsChanged, &PanelModel::undoChanged, &PanelModel::statusChanged})
        bag_.push_back(connect(&panelModel_, signal, this, refit));
}

SessionController::~SessionController() {
    for (auto& c : bag_)
        disconnect(c);
    if (clearTimer_ && Platform::hasCurrent())
        sys::scheduler().cancel(clearTimer_);
    cancelRelease();
    delete panel_.data();
}

SessionController::MemoryRelease& SessionController::memoryRelease() {
    static MemoryRelease release = [] {
        clearShadowCache();
        QPixmapCache::clear();
        FreedMemory::giveBack();
    };
    return release;
}

void SessionController::scheduleRelease() {
    cancelRelease();
    QPointer<SessionController> weak(this);
    releaseTimer_ = sys::scheduler().after(releaseDelay, [weak] {
        if (!weak)
            return;
        weak->releaseTimer_ = 0;
        if (!weak->active_)
            memoryRelease()();
    });
}

void SessionController::cancelRelease() {
    if (releaseTimer_ && Platform::hasCurrent())
        sys::scheduler().cancel(releaseTimer_);
    releaseTimer_ = 0;
}

SessionController::UsageSink& SessionController::usageSink() {
    static UsageSink sink = [](const Telemetry::Event& event) { Telemetry::shared().record(event); };
    return sink;
}

platform::SerialQueue& SessionController::axQueue() {
    return *axQueue_;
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
    return platform::InputEvent::option;
}

QString SessionController::holdSymbol(HoldKey key) {
    return glyph(key);
}

void SessionController::setActive(bool on) {
    active_ = on;
    Q_EMIT activeChanged();
}

// ---- Lifecycle ------------------------------------------------------------------------

void SessionController::start() {
    if (active_)
        return;
    auto& platform = Platform::current();
    if (!platform.accessibility->isTrusted() || !tap_.start()) {
        Alerts::needAccessibility();
        return;
    }
    cancelRelease();
    startedAt_ = sys::clock().now();
    sentComments_ = 0;
    sent_ = false;
    setActive(true);
    panelModel_.setSessionActive(true);
    overlay_.show();
    showPanel(panelModel_.expanded());

    // Applications build their accessibility trees on request; ask every one on screen
    // now so the first pointing is not met by an empty tree.
    QSet<qint32> pids;
    for (const auto& window : WindowList::onScreen())
        if (window.pid > 0)
            pids.insert(window.pid);
    axQueue().async([pids, woken = woken_] {
        for (qint32 pid : pids)
            woken->wake(pid);
    });

    const quint64 flags = platform.globalInput->currentFlags();
    if (flags & holdFlag(prefs_.holdKey()))
        flagsChanged(flags);
}

void SessionController::end() {
    if (!active_ && !panel_)
        return;
    commitCard();
    if (active_ && startedAt_) {
        const double duration = startedAt_->msecsTo(sys::clock().now()) / 1000.0;
        usageSink()(Telemetry::Event::sessionEnd(store_.comments().size() + sentComments_, duration, sent_));
    }
    startedAt_.reset();
    const bool wasActive = active_;
    active_ = false;
    if (wasActive)
        Q_EMIT activeChanged();
    panelModel_.setSessionActive(false);
    holding_ = false;
    captured_ = false;
    clearHover();
    // A selection still waiting for its picture belongs to the session that made it.
    pending_.reset();
    dragStart_.reset();
    dragRect_.reset();
    ++shotRequest_;
    overlay_.hide(false);
    hidePanel();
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
    connect(this, &SessionController::activeChanged, this, std::move(handler));
}

void SessionController::onCommentsChanged(std::function<void()> handler) {
    connect(&store_, &FeedbackStore::commentsChanged, this, std::move(handler));
}

// ---- Input routing --------------------------------------------------------------------

void SessionController::clearHover() {
    hoverLevels_.clear();
    hoverIndex_ = 0;
    hoverWindow_.reset();
    nextLookup_.reset();
    scrollCarry_ = 0;
}

void SessionController::flagsChanged(quint64 flags) {
    if (!active_ || prefs_.recording()) {
        if (!holding_)
            return;
        holding_ = false;
    } else {
        const bool down = flags & holdFlag(prefs_.holdKey());
        if (down == holding_)
            return;
        holding_ = down;
        if (down) {
            mouse_ = Platform::current().screens->pointer();
            scheduleLookup(mouse_);
            updateOverlay();
            return;
        }
    }
    if (!captured_)
        clearHover();
    updateOverlay();
}

bool SessionController::key(const Event& event) {
    if (!captured_ || event.keyCode != 53)
        return false;
    captured_ = false;
    dragStart_.reset();
    dragRect_.reset();
    updateOverlay();
    return true;
}

bool SessionController::mouse(EventType type, const Event& event) {
    if (!active_)
        return false;
    const QPointF p = event.location;
    switch (type) {
    case EventType::leftMouseDown:
        if (!holding_ || ownWindow(p))
            return false;
        captured_ = true;
        commitCard();
        dragStart_ = p;
        dragRect_.reset();
        return true;
    case EventType::leftMouseUp:
        if (!captured_)
            return false;
        captured_ = false;
        if (dragStart_)
            finishSelection(p);
        dragStart_.reset();
        if (!holding_)
            clearHover();
        return true;
    case EventType::leftMouseDragged:
        if (!captured_)
            return false;
        mouse_ = p;
        if (dragStart_) {
            const QPointF s = *dragStart_;
            dragRect_ = QRectF(std::min(s.x(), p.x()), std::min(s.y(), p.y()), std::abs(p.x() - s.x()),
                               std::abs(p.y() - s.y()));
            updateOverlay();
        }
        return true;
    case EventType::mouseMoved:
        mouse_ = p;
        if (holding_) {
            if (ownWindow(p))
                clearHover();
            else
                scheduleLookup(p);
        }
        updateOverlay();
        return false;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
        // No context menus while pointing.
        return holding_ && !ownWindow(p);
    case EventType::scrollWheel:
        if (!holding_ || hoverLevels_.isEmpty() || ownWindow(p))
            return false;
        walkChain(event);
        updateOverlay();
        return true;
    default:
        return false;
    }
}

void SessionController::walkChain(const Event& event) {
    const double delta = event.scrollContinuous ? event.scrollPointDelta : event.scrollLineDelta * scrollStep;
    scrollCarry_ += delta;
    while (std::abs(scrollCarry_) >= scrollStep) {
        const int step = scrollCarry_ > 0 ? 1 : -1;
        hoverIndex_ = std::clamp(hoverIndex_ + step, 0, int(hoverLevels_.size()) - 1);
        scrollCarry_ -= scrollStep * step;
    }
}
