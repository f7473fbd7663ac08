/*
 * Answers with a scripted window list, copied under a mutex. An empty list, the starting value, is
 * a different answer from std::nullopt.
 */
#pragma once
#include "platform/WindowStack.h"

#include <mutex>

namespace platform {

class FakeWindowStack : public WindowStack {
public:
    std::optional<QList<WindowRecord>> onScreen() const override {
        std::lock_guard lock(mutex);
        return windows;
    }
    mutable std::mutex mutex;
    std::optional<QList<WindowRecord>> windows = QList<WindowRecord>{}; // front to back
};

} // namespace platform
