#pragma once
#include "platform/linux/LinuxWorkspace.h"
#include "platform/x11/XcbConnection.h"

#include <optional>

namespace platform::x11 {

// The first top-level window a process owns on the display, by _NET_WM_PID, with what it
// says about its program. Windows the window manager keeps are all counted, minimized
// ones included (_NET_CLIENT_LIST), and the mapped ones besides. Panels,
// docks, the desktop and pop-ups are not a program's top-level window.
std::optional<WindowIdentity> windowOfProcess(const Connection& connection, qint64 pid);

// Gives the workspace the display: activation and the windows of processes.
void attachDisplay(LinuxWorkspace& workspace, const Connection& connection);

} // namespace platform::x11
