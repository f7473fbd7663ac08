/*
 * Gives the system's date and time, and apart from it the seconds since construction, which
 * changes to the system time don't disturb.
 */
#pragma once
#include "platform/Clock.h"

#include <QElapsedTimer>

namespace platform {

class QtClock : public Clock {
public:
    QtClock() { timer_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    double monotonic() const override { return double(timer_.nsecsElapsed()) / 1e9; }
    void pause(double seconds) override;

private:
    QElapsedTimer timer_;
};

} // namespace platform
