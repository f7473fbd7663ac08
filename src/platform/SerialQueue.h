#pragma once
#include <QString>
#include <functional>
#include <memory>

namespace platform {

// A named serial queue: tasks run one at a time, in submission order, off the main thread.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual QString label() const = 0;
    virtual void async(std::function<void()> task) = 0;
    // Runs the task on the queue and waits for it. Called from the queue itself it runs inline.
    virtual void sync(std::function<void()> task) = 0;
};

// Hands out the process's queues by label; the same label always gives the same queue.
class SerialQueues {
public:
    virtual ~SerialQueues() = default;
    virtual std::shared_ptr<SerialQueue> named(const QString& label) = 0;
};

} // namespace platform
