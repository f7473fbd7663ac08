#pragma once
#include "platform/WindowStack.h"
#include "platform/Workspace.h"
#include "session/ScreenWindow.h"

#include <QList>
#include <QPointF>
#include <functional>
#include <optional>

// The visible windows of all applications, as the session sees them.
namespace WindowList {
// The usable windows of a raw list, front to back. `ownPid` is this process; `appOf`
// names the owner of a window.
QList<ScreenWindow> fromRecords(const QList<platform::WindowRecord>& records, qint64 ownPid,
                                const std::function<std::optional<platform::RunningApp>(qint64)>& appOf);
// The visible windows, front to back. Callable from any thread.
QList<ScreenWindow> onScreen();
// The frontmost window whose bounds contain the point; the list is read when none is given.
std::optional<ScreenWindow> top(const QPointF& at,
                                const std::optional<QList<ScreenWindow>>& in = std::nullopt);
} // namespace WindowList
