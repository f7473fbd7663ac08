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
};

} // namespace platform
