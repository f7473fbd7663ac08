#pragma once
#include "platform/Scheduler.h"
#include "platform/fake/FakeClock.h"

#include <deque>
#include <map>
#include <mutex>

namespace platform {

// Runs timers as the fake clock advances, and posted tasks when drained.
class FakeScheduler : public Scheduler {
public:
    explicit FakeScheduler(FakeClock& clock) : clock_(clock) {}

    Id after(double seconds, Task task) override { return add(seconds, 0, std::move(task)); }
    Id every(double seconds, Task task) override { return add(seconds, seconds, std::move(task)); }
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    void cancel(Id id) override {
        std::lock_guard lock(mutex_);
        timers_.erase(id);
    }

    // Runs posted tasks until none is left; returns whether any ran.
    bool drain();
    // Moves the clock forward, running every timer that falls due on the way, in order.
    void advance(double seconds);
    // Runs after every task, so work a timer queued elsewhere settles before later timers.
    void setSettle(std::function<void()> settle) { settle_ = std::move(settle); }
    size_t pendingTimers() const {
        std::lock_guard lock(mutex_);
        return timers_.size();
    }
    size_t pendingPosts() const {
        std::lock_guard lock(mutex_);
        return posted_.size();
    }

private:
    struct Timer {
        double due;
        double interval;
        Task task;
    };
    Id add(double seconds, double interval, Task task);

    FakeClock& clock_;
    mutable std::mutex mutex_;
    std::map<Id, Timer> timers_;
    std::deque<Task> posted_;
    Id next_ = 1;
    std::function<void()> settle_;
};

} // namespace platform
