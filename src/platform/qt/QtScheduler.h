/*
 * Declares timers that run a task once or repeatedly, with ids counting up from 1, and a way to
 * queue a task without delay.
 */
#pragma once
#include "platform/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <mutex>

namespace platform {

// QTimer-based timers living on the main thread.
class QtScheduler : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    Id after(double seconds, Task task) override;
    Id every(double seconds, Task task) override;
    void post(Task task) override;
    void cancel(Id id) override;

private:
    Id add(double seconds, bool repeat, Task task);
    // Parent of the timers and receiver of their signals, so tasks run on its thread.
    QObject context_;
    QHash<Id, QPointer<QTimer>> timers_;
    Id next_ = 1;
};

} // namespace platform
