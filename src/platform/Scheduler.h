#pragma once
#include <QtGlobal>
#include <functional>

namespace platform {

// Main-thread timers. after/every/cancel are called on the main thread; post may be
// called from any thread and runs the task on a later turn of the main event loop.
class Scheduler {
public:
    using Task = std::function<void()>;
    using Id = quint64; // 0 is never a valid id

    virtual ~Scheduler() = default;
    virtual Id after(double seconds, Task task) = 0;
    virtual Id every(double seconds, Task task) = 0;
    virtual void post(Task task) = 0;
    virtual void cancel(Id id) = 0;
};

} // namespace platform
