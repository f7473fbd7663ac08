#pragma once
#include <deque>
#include <mutex>
#include <utility>

namespace platform {

// Runs the queued tasks front first until none is left, each taken out under `mutex` and
// run without it, so that a task may queue more. Returns whether any ran.
template <typename Task> bool runQueued(std::mutex& mutex, std::deque<Task>& queue) {
    bool ran = false;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                return ran;
            task = std::move(queue.front());
            queue.pop_front();
        }
        ran = true;
        task();
    }
}

} // namespace platform
