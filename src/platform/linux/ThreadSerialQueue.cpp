/*
 * Runs tasks one at a time, in the order they were added, on a worker thread for each queue.
 * async() appends under the mutex and wakes loop(), which takes out the front task and runs it
 * with the mutex released, so a task may add more. sync() goes through async() and waits on a
 * future.
 */
#include "platform/linux/ThreadSerialQueue.h"

#include <future>
#include <pthread.h>

namespace platform {

namespace {
thread_local const ThreadSerialQueue* runningQueue = nullptr;
}

ThreadSerialQueue::ThreadSerialQueue(QString label) : label_(std::move(label)) {
    worker_ = std::thread([this] { loop(); });
    // Linux takes at most 15 bytes and a closing null for a thread name.
    pthread_setname_np(worker_.native_handle(), label_.left(15).toUtf8().constData());
}

ThreadSerialQueue::~ThreadSerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void ThreadSerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void ThreadSerialQueue::sync(std::function<void()> task) {
    // On the queue's own thread, waiting would block the worker forever, so the task runs at once,
    // ahead of those queued.
    if (runningQueue == this) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because finished.get() keeps this frame alive until the task is
    // done; it also rethrows the task's exception to the caller.
    async([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void ThreadSerialQueue::loop() {
    runningQueue = this;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Stopping ends the loop only when no task is left, so the destructor waits for all
            // queued work.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task's failure must not end the queue; callers catch what they care about.
        }
    }
}

std::shared_ptr<SerialQueue> ThreadSerialQueues::named(const QString& label) {
    std::lock_guard lock(mutex_);
    auto& q = queues_[label];
    if (!q)
        q = std::make_shared<ThreadSerialQueue>(label);
    return q;
}

} // namespace platform
