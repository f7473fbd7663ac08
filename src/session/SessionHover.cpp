// The hover lookup under the pointer while the hold key is down, and the overlay state.
#include "session/Session.h"

#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "session/Coords.h"
#include "session/WindowList.h"

#include <cmath>

void SessionController::scheduleLookup(QPointF at) {
    nextLookup_ = at;
    runLookup();
}

// At most one lookup runs; a position that arrives meanwhile waits, and a newer one
// replaces it, so the queue never builds a backlog of stale positions.
void SessionController::runLookup() {
    if (lookupBusy_ || !nextLookup_)
        return;
    const QPointF p = *nextLookup_;
    nextLookup_.reset();
    lookupBusy_ = true;
    QPointer<SessionController> weak(this);
    auto* scheduler = &sys::scheduler();
    axQueue().async([p, woken = woken_, weak, scheduler] {
        Lookup result = lookupSync(p, *woken);
        scheduler->post([weak, result = std::move(result)] {
            if (!weak)
                return;
            weak->lookupBusy_ = false;
            if (weak->holding_ && !weak->captured_ && !weak->pending_)
                weak->applyHover(result.levels, result.window);
            weak->runLookup();
        });
    });
}

SessionController::Lookup SessionController::lookupSync(QPointF at, WokenApps& woken) {
    Lookup result;
    result.window = WindowList::top(at);
    // A window whose process is unknown is named, but has no elements to ask for.
    if (!result.window || result.window->pid <= 0)
        return result;
    woken.wake(result.window->pid);
    const QRectF bounds = result.window->bounds;
    for (AXLevel level :
         ElementInfo::levels(result.window->pid, at, platform::AXWindowHint(bounds, result.window->title))) {
        const QRectF clipped = level.frame.intersected(bounds);
        if (clipped.isEmpty() || clipped.width() < minimumLevel || clipped.height() < minimumLevel)
            continue;
        level.frame = clipped;
        result.levels.append(std::move(level));
    }
    return result;
}

// A level the user scrolled out to stays highlighted while the pointer moves inside it.
// Only a level the user scrolled out to: the innermost level of the last chain is where
// the pointer was, and keeping it would pin the highlight to a page or group the pointer
// merely crossed.
int SessionController::keptHoverIndex(const QList<AXLevel>& previous, int index,
                                      const QList<AXLevel>& levels) {
    if (index <= 0 || index >= previous.size())
        return 0;
    const QRectF selected = previous[index].frame;
    for (int i = 0; i < levels.size(); ++i)
        if (ElementInfo::sameFrame(levels[i].frame, selected))
            return i;
    return 0;
}

void SessionController::applyHover(const QList<AXLevel>& levels, const std::optional<ScreenWindow>& window) {
    const int index = keptHoverIndex(hoverLevels_, hoverIndex_, levels);
    hoverLevels_ = levels;
    hoverIndex_ = index;
    hoverWindow_ = window;
    updateOverlay();
}

OverlayState SessionController::overlayState() const {
    OverlayState state;
    if (holding_ && !captured_ && !pending_ && hoverIndex_ >= 0 && hoverIndex_ < hoverLevels_.size()) {
        state.hover = hoverLevels_[hoverIndex_];
        state.hoverStep = hoverIndex_;
        state.hoverSteps = int(hoverLevels_.size());
    }
    state.drag = dragRect_;
    state.pending = pending_;
    state.nextNumber = int(store_.comments().size()) + 1;
    state.holding = holding_;
    state.mouse = mouse_;
    state.holdSymbol = holdSymbol(prefs_.holdKey());
    return state;
}

void SessionController::updateOverlay() {
    overlay_.setState(overlayState());
}

// The card and the collapsed pill take their own clicks; the expanded review panel is
// marked like any other window.
bool SessionController::ownWindow(QPointF at) const {
    if (FloatingPanel* cardPanel = card_.panel())
        if (Coords::appKit(cardPanel->frame()).contains(at))
            return true;
    if (panel_ && panel_->isVisible() && !panelModel_.expanded())
        return Coords::appKit(panel_->frame()).contains(at);
    return false;
}
