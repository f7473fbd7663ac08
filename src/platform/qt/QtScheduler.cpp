/*
 * Turns delays into QTimers kept by id in timers_, where cancel() finds them. after() and every()
 * share add(), which must run on the thread of context_; post() uses no timer.
 */
#include "platform/qt/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cmath>

namespace platform {

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
    for (auto& t : timers_)
        delete t.data();
}

Scheduler::Id QtScheduler::add(double seconds, bool repeat, Task task) {
    const Id id = next_++;
    auto* timer = new QTimer(&context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    timer->setInterval(int(std::lround(std::max(0.0, seconds) * 1000.0)));
    QObject::connect(timer, &QTimer::timeout, &context_, [this, id, repeat, task = std::move(task)] {
        if (!repeat) {
            // Taken out before the task runs, so the task may cancel its own id without effect;
            // deletion waits because the timer is still emitting.
            if (auto t = timers_.take(id))
                t->deleteLater();
        }
        task();
    });
    timers_.insert(id, timer);
    timer->start();
    return id;
}

Scheduler::Id QtScheduler::after(double seconds, Task task) {
    return add(seconds, false, std::move(task));
}

Scheduler::Id QtScheduler::every(double seconds, Task task) {
    return add(seconds, true, std::move(task));
}

// Without an application object the task is dropped, not kept for later.
void QtScheduler::post(Task task) {
    // Safe from any thread: the functor is queued to the application object's thread.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void QtScheduler::cancel(Id id) {
    if (auto t = timers_.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

} // namespace platform
