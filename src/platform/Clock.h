#pragma once
#include <QDateTime>

namespace platform {

// Wall time for stamps and dates, monotonic time for intervals.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Seconds since an arbitrary fixed start; never goes backwards.
    virtual double monotonic() const = 0;
    // Blocks the calling thread for a while (start-up steps that must wait before the
    // event loop runs). The fake moves its time forward instead.
    virtual void pause(double seconds) = 0;
};

} // namespace platform
