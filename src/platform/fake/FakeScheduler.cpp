/*
 * Runs timers against a clock moved by hand: advance picks the earliest due timer, moves the clock
 * to it, runs it and settles the work it caused, then looks again, so a timer may add or cancel
 * others.
 */
#include "platform/fake/FakeScheduler.h"

#include "platform/fake/TaskQueue.h"

namespace platform {

Scheduler::Id FakeScheduler::add(double seconds, double interval, Task task) {
    std::lock_guard lock(mutex_);
    const Id id = next_++;
    // A negative delay counts as zero, so the timer is due now.
    timers_[id] = Timer{clock_.elapsed() + std::max(0.0, seconds), interval, std::move(task)};
    return id;
}

bool FakeScheduler::drain() {
    return runQueued(mutex_, posted_);
}

void FakeScheduler::advance(double seconds) {
    const double target = clock_.elapsed() + seconds;
    drain();
    for (;;) {
        Id id = 0;
        Task task;
        {
            std::lock_guard lock(mutex_);
            // The small margin still catches a timer that rounding put just past the target.
            double best = target + 1e-9;
            for (auto& [tid, timer] : timers_) {
                // For equal due times the lower id wins, as the map is walked in id order and a
                // later timer must be strictly earlier to replace it.
                if (timer.due <= best && (id == 0 || timer.due < best)) {
                    best = timer.due;
                    id = tid;
                }
            }
            if (id == 0)
                break;
            Timer& timer = timers_[id];
            if (timer.due > clock_.elapsed())
                clock_.advanceBy(timer.due - clock_.elapsed());
            // Copied, since a repeating timer needs its task again, and run after the lock is
            // released, since it may call add or cancel.
            task = timer.task;
            // A 2 s repeat added at 0 and advanced by 5 runs at 2 and 4, and is then due at 6.
            if (timer.interval > 0)
                timer.due += timer.interval;
            else
                timers_.erase(id);
        }
        task();
        drain();
        if (settle_)
            settle_();
    }
    if (target > clock_.elapsed())
        clock_.advanceBy(target - clock_.elapsed());
    drain();
}

} // namespace platform
