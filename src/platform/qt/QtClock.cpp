#include "platform/qt/QtClock.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

void QtClock::pause(double seconds) {
    // With an event loop on this thread, keep it turning while we wait.
    const qint64 until = timer_.nsecsElapsed() + qint64(seconds * 1e9);
    auto* app = QCoreApplication::instance();
    const bool pump = app && app->thread() == QThread::currentThread();
    while (timer_.nsecsElapsed() < until) {
        const qint64 leftMs = (until - timer_.nsecsElapsed()) / 1000000;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::max<qint64>(1, leftMs)));
        QThread::msleep(std::min<qint64>(std::max<qint64>(1, leftMs), 10));
    }
}

} // namespace platform
