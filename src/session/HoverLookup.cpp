// The hover lookup under the pointer while the hold key is down.
#include "session/HoverLookup.h"

#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "session/WindowList.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

HoverLookup::HoverLookup(Hooks hooks)
    : hooks_(std::move(hooks)), axQueue_(Platform::current().queues->named(QStringLiteral("snagwise.ax"))) {}

HoverLookup::~HoverLookup() = default;

const AXLevel* HoverLookup::selected() const {
    if (index_ >= 0 && index_ < levels_.size())
        return &levels_[index_];
    return nullptr;
}

void HoverLookup::scheduleLookup(QPointF at) {
    nextLookup_ = at;
    runLookup();
}

// At most one lookup runs; a position that arrives meanwhile waits, and a newer one
// replaces it, so the queue never builds a backlog of stale positions.
void HoverLookup::runLookup() {
    if (lookupBusy_ || !nextLookup_)
        return;
    const QPointF p = *nextLookup_;
    nextLookup_.reset();
    lookupBusy_ = true;
    QPointer<HoverLookup> weak(this);
    auto* scheduler = &sys::scheduler();
    axQueue_->async([p, woken = woken_, weak, scheduler] {
        Lookup result = lookupSync(p, *woken);
        scheduler->post([weak, result = std::move(result)] {
            if (!weak)
                return;
            weak->lookupBusy_ = false;
            if (!weak->hooks_.accepts || weak->hooks_.accepts())
                weak->applyHover(result.levels, result.window);
            weak->runLookup();
        });
    });
}

void HoverLookup::lookupOnce(QPointF at, std::function<void(const Lookup&)> done) {
    QPointer<HoverLookup> weak(this);
    auto* scheduler = &sys::scheduler();
    axQueue_->async([at, woken = woken_, weak, scheduler, done = std::move(done)] {
        Lookup found = lookupSync(at, *woken);
        scheduler->post([weak, found = std::move(found), done] {
            if (weak)
                done(found);
        });
    });
}

void HoverLookup::wake(const QSet<qint32>& pids) {
    axQueue_->async([pids, woken = woken_] {
        for (qint32 pid : pids)
            woken->wake(pid);
    });
}

HoverLookup::Lookup HoverLookup::lookupSync(QPointF at, WokenApps& woken) {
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
int HoverLookup::keptHoverIndex(const QList<AXLevel>& previous, int index, const QList<AXLevel>& levels) {
    if (index <= 0 || index >= previous.size())
        return 0;
    const QRectF selected = previous[index].frame;
    for (int i = 0; i < levels.size(); ++i)
        if (ElementInfo::sameFrame(levels[i].frame, selected))
            return i;
    return 0;
}

void HoverLookup::applyHover(const QList<AXLevel>& levels, const std::optional<ScreenWindow>& window) {
    const int index = keptHoverIndex(levels_, index_, levels);
    levels_ = levels;
    index_ = index;
    window_ = window;
    if (hooks_.changed)
        hooks_.changed();
}

void HoverLookup::walkChain(const platform::InputEvent& event) {
    const double delta = event.scrollContinuous ? event.scrollPointDelta : event.scrollLineDelta * scrollStep;
    scrollCarry_ += delta;
    while (std::abs(scrollCarry_) >= scrollStep) {
        const int step = scrollCarry_ > 0 ? 1 : -1;
        index_ = std::clamp(index_ + step, 0, int(levels_.size()) - 1);
        scrollCarry_ -= scrollStep * step;
    }
}

void HoverLookup::clear() {
    levels_.clear();
    index_ = 0;
    window_.reset();
    nextLookup_.reset();
    scrollCarry_ = 0;
}
