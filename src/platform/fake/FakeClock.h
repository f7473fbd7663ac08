#pragma once
#include "platform/Clock.h"

#include <functional>
#include <mutex>

namespace platform {

// Time that moves only when a test moves it (FakePlatform::advance moves it and runs
// the scheduler's due tasks).
class FakeClock : public Clock {
public:
    FakeClock() : wall_(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC)) {}
    QDateTime now() const override {
        std::lock_guard lock(mutex_);
        return wall_.addMSecs(qint64(elapsed_ * 1000.0 + 0.5));
    }
    double monotonic() const override {
        std::lock_guard lock(mutex_);
        return 1000.0 + elapsed_;
    }
    void pause(double seconds) override {
        if (onPause)
            onPause(seconds);
        advanceBy(seconds);
    }
    // Lets a test act while the program waits (a process that quits after a second).
    std::function<void(double)> onPause;
    void setNow(const QDateTime& wall) {
        std::lock_guard lock(mutex_);
        wall_ = wall.addMSecs(-qint64(elapsed_ * 1000.0 + 0.5));
    }
    void advanceBy(double seconds) {
        std::lock_guard lock(mutex_);
        elapsed_ += seconds;
    }
    double elapsed() const {
        std::lock_guard lock(mutex_);
        return elapsed_;
    }

private:
    mutable std::mutex mutex_;
    QDateTime wall_;
    double elapsed_ = 0;
};

} // namespace platform
