#pragma once
#include "platform/x11/XcbConnection.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace platform::x11 {

// A window on screen as the X server stacks it.
struct TopLevel {
    xcb_window_t window = 0; // the program's own window (the client)
    xcb_window_t frame = 0;  // its child of the root: the window manager's frame, or the window itself
    QRect pixels;            // the frame's rectangle on the root window
    std::optional<qint64> pid;
    std::optional<QString> name;
    std::optional<QString> className; // WM_CLASS: the program's name where it sets no pid
    std::optional<double> alpha;
    // 0 normal, 3 kept above, 8 menus and popovers, 20 panels and docks, 101 tooltips,
    // notifications and what covers a whole screen without the window manager
    qint64 layer = 0;
    bool desktop = false; // the desktop's own background window
    bool popup = false;   // a menu or popover: covers what lies under it, never activated
};

// The mapped windows of the root, front to back: the root's children in stacking order,
// each with the client window inside it (found through WM_STATE for reparenting window
// managers). A window without _NET_WM_PID gets the process the X server knows for it.
QList<TopLevel> topLevels(const Connection& connection);

// Brings the frontmost window of a process to the front and gives it the focus: through
// the window manager (_NET_ACTIVE_WINDOW) when there is one, else directly. False when
// the process has no window on screen.
bool activateProcess(const Connection& connection, qint64 pid);
// The top-left corner of a window on the root window, in points (`scale` pixels each);
// nothing when the window is gone.
std::optional<QPoint> rootPosition(const Connection& connection, quint32 window, double scale);

// The text colour the system tray's manager asks its icons to draw in
// (_NET_SYSTEM_TRAY_COLORS on the owner of _NET_SYSTEM_TRAY_S<n>); nothing when there is
// no tray or it publishes none.
std::optional<QColor> trayTextColour(const Connection& connection);
// The colour of one pixel of the screen, in points; nothing when it cannot be read.
std::optional<QColor> screenColour(const Connection& connection, QPoint at, double scale);

} // namespace platform::x11
