/*
 * Finds the window that stands for a process on an X display and reads from it the names that
 * identify its program. Candidates come from the window manager's list and the mapped top-level
 * windows. They are narrowed to the process by the PID property or, if that matches none, by the
 * process the server reports, and the first one that is not a dock, menu or other helper window
 * gives the answer. Property requests go out in batches before their replies are read, which saves
 * a round trip for each. attachDisplay hands this search and activation to the workspace as
 * callbacks.
 */
#include "platform/x11/X11Apps.h"

#include "platform/x11/X11Windows.h"

#include <algorithm>
#include <vector>

namespace platform::x11 {

namespace {

using PropertyReply = Reply<xcb_get_property_reply_t>;

PropertyReply fetch(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto r = SNAGWISE_XCB_REPLY(c, get_property, cookie);
    // A property the window does not have still gets a reply, with type None. Dropping it here
    // lets callers treat a failed request and an absent property alike, as null.
    if (r && r->type == XCB_ATOM_NONE)
        r.reset();
    return r;
}

std::vector<quint32> longs(const PropertyReply& r) {
    if (!r || r->format != 32)
        return {};
    // XCB packs format 32 values as 4-byte integers and gives the length in bytes, so a reply of
    // 12 bytes holds 3 values.
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(r.get()));
    return std::vector<quint32>(data, data + xcb_get_property_value_length(r.get()) / 4);
}

QByteArray bytes(const PropertyReply& r) {
    if (!r || r->format != 8)
        return {};
    // The length is passed explicitly because the value may contain zero bytes, as WM_CLASS does
    // between its two names.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

std::vector<xcb_window_t> clientWindows(const Connection& connection) {
    xcb_connection_t* c = connection.get();
    // The property length is counted in 4-byte units, so this reads at most 4096 windows.
    const PropertyReply list =
        fetch(c, xcb_get_property(c, 0, connection.root(), connection.atom("_NET_CLIENT_LIST"),
                                  XCB_ATOM_WINDOW, 0, 4096));
    std::vector<xcb_window_t> out;
    for (quint32 w : longs(list))
        out.push_back(xcb_window_t(w));
    // The mapped windows too: there may be no window manager, or one that has not taken a
    // new window into its list yet.
    for (const TopLevel& t : topLevels(connection))
        if (!t.desktop && !t.popup && t.layer < 20 &&
            std::find(out.begin(), out.end(), t.window) == out.end())
            out.push_back(t.window);
    return out;
}

} // namespace

std::optional<WindowIdentity> windowOfProcess(const Connection& connection, qint64 pid) {
    if (pid <= 0 || connection.broken())
        return std::nullopt;
    xcb_connection_t* c = connection.get();
    const std::vector<xcb_window_t> windows = clientWindows(connection);
    const xcb_atom_t pidAtom = connection.atom("_NET_WM_PID");
    // All requests are sent before the first reply is awaited. pids[i] belongs to windows[i], so
    // the two vectors must keep the same order.
    std::vector<xcb_get_property_cookie_t> pids;
    for (xcb_window_t w : windows)
        pids.push_back(xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
    std::vector<xcb_window_t> owned;
    for (size_t i = 0; i < windows.size(); ++i) {
        const std::vector<quint32> value = longs(fetch(c, pids[i]));
        // A window without the property gives an empty vector and matches no process.
        if (!value.empty() && qint64(value[0]) == pid)
            owned.push_back(windows[i]);
    }
    // Programs that set no _NET_WM_PID (Tk, Motif, plain Xlib): the process the X server
    // knows for their windows.
    if (owned.empty()) {
        for (const TopLevel& t : topLevels(connection))
            if (t.pid == pid && !t.desktop && !t.popup && t.layer < 20)
                owned.push_back(t.window);
    }
    const xcb_atom_t typeAtom = connection.atom("_NET_WM_WINDOW_TYPE");
    const std::vector<xcb_atom_t> notTopLevel = {connection.atom("_NET_WM_WINDOW_TYPE_DESKTOP"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_DOCK"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_MENU"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_TOOLTIP"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_COMBO"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_DND"),
                                                 connection.atom("_NET_WM_WINDOW_TYPE_SPLASH")};
    const xcb_atom_t gtkID = connection.atom("_GTK_APPLICATION_ID");
    const xcb_atom_t kdeFile = connection.atom("_KDE_NET_WM_DESKTOP_FILE");
    for (xcb_window_t w : owned) {
        auto type = xcb_get_property(c, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 16);
        auto wmClass = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        auto gtk = xcb_get_property(c, 0, w, gtkID, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        auto kde = xcb_get_property(c, 0, w, kdeFile, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        // All four replies are collected before the window can be skipped, so none stays unread on
        // the connection.
        const std::vector<quint32> types = longs(fetch(c, type));
        // WM_CLASS is two strings, each ended by a zero: "xterm\0XTerm\0" splits into "xterm",
        // "XTerm" and an empty part. value() gives an empty string where a part is missing.
        const QList<QByteArray> classParts = bytes(fetch(c, wmClass)).split('\0');
        const QByteArray gtkValue = bytes(fetch(c, gtk));
        const QByteArray kdeValue = bytes(fetch(c, kde));
        // A window may list several types, and one excluded type is enough to skip it. A window
        // that states no type is kept.
        const bool skipped = std::any_of(types.begin(), types.end(), [&](quint32 t) {
            return std::find(notTopLevel.begin(), notTopLevel.end(), xcb_atom_t(t)) != notTopLevel.end();
        });
        if (skipped)
            continue;
        WindowIdentity identity;
        // The GTK name wins over the KDE one. The identity is returned even if every name in it is
        // empty.
        identity.applicationID = QString::fromUtf8(!gtkValue.isEmpty() ? gtkValue : kdeValue);
        identity.wmInstance = QString::fromLocal8Bit(classParts.value(0));
        identity.wmClass = QString::fromLocal8Bit(classParts.value(1));
        return identity;
    }
    return std::nullopt;
}

// The callbacks keep a pointer to the connection, not a copy, so it must outlive their use by the
// workspace.
void attachDisplay(LinuxWorkspace& workspace, const Connection& connection) {
    const Connection* display = &connection;
    workspace.setActivator([display](qint64 pid) { return activateProcess(*display, pid); });
    workspace.setWindowLookup([display](qint64 pid) { return windowOfProcess(*display, pid); });
}

} // namespace platform::x11
