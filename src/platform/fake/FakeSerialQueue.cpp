/*
 * Holds the tasks of labelled serial queues until told to run them, on the calling thread. Asking
 * for a label again gives the same queue, so a test can reach the one the program uses.
 */
#include "platform/fake/FakeSerialQueue.h"

#include "platform/fake/TaskQueue.h"

namespace platform {

void FakeSerialQueue::async(std::function<void()> task) {
    // Runs at once, ahead of tasks still waiting from before the mode was switched on.
    if (immediate_) {
        task();
        return;
    }
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

void FakeSerialQueue::sync(std::function<void()> task) {
    // Serial order: whatever was queued before runs first.
    runAll();
    task();
}

bool FakeSerialQueue::runAll() {
    return runQueued(mutex_, tasks_);
}

size_t FakeSerialQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::shared_ptr<FakeSerialQueue> FakeSerialQueues::fake(const QString& label) {
    std::lock_guard lock(mutex_);
    auto& q = queues_[label];
    if (!q) {
        q = std::make_shared<FakeSerialQueue>(label);
        // A queue made later takes on the current mode, as setImmediate reaches only those that
        // exist.
        q->setImmediate(immediate_);
    }
    return q;
}

bool FakeSerialQueues::runAll() {
    // Runs from a copy of the list with the lock released, so a task may ask for a queue.
    QList<std::shared_ptr<FakeSerialQueue>> all;
    {
        std::lock_guard lock(mutex_);
        all = queues_.values();
    }
    bool ran = false;
    // The call stands left of || so that no queue is skipped once another has run something.
    for (auto& q : all)
        ran = q->runAll() || ran;
    return ran;
}

void FakeSerialQueues::setImmediate(bool on) {
    std::lock_guard lock(mutex_);
    immediate_ = on;
    for (auto& q : queues_)
        q->setImmediate(on);
}

} // namespace platform
