#pragma once
#include "platform/WindowList.h"

#include <mutex>

namespace platform {

class FakeWindowList : public WindowList {
public:
    std::optional<QList<WindowRecord>> onScreen() const override {
        std::lock_guard lock(mutex);
        return windows;
    }
    mutable std::mutex mutex;
    std::optional<QList<WindowRecord>> windows = QList<WindowRecord>{}; // front to back
};

} // namespace platform
