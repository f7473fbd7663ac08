#pragma once
#include "platform/WindowList.h"

namespace platform {

class FakeWindowList : public WindowList {
public:
    QList<WindowRecord> onScreen() const override { return windows; }
    QList<WindowRecord> windows; // front to back
};

} // namespace platform
