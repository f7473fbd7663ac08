#include "platform/x11/X11WindowShapes.h"

#include "platform/x11/XcbConnection.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <vector>
#include <xcb/shape.h>

namespace platform::x11 {

namespace {

xcb_connection_t* qtConnection() {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
    return nullptr;
}

// The window's region in device pixels, as X rectangles.
std::vector<xcb_rectangle_t> pixelRects(const QRegion& region, double scale) {
    std::vector<xcb_rectangle_t> out;
    out.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        const int left = int(std::floor(r.left() * scale)), top = int(std::floor(r.top() * scale));
        const int right = int(std::ceil((r.right() + 1) * scale)),
                  bottom = int(std::ceil((r.bottom() + 1) * scale));
        out.push_back(
            xcb_rectangle_t{qint16(left), qint16(top), quint16(right - left), quint16(bottom - top)});
    }
    return out;
}

void applyShape(QWindow* window, xcb_shape_kind_t kind, const std::optional<QRegion>& shape) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    if (!shape) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
    } else {
        const auto rects = pixelRects(*shape, window->devicePixelRatio());
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             quint32(rects.size()), rects.data());
    }
    xcb_flush(c);
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    const auto reply =
        SNAGWISE_XCB_REPLY(c, intern_atom, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

X11WindowShapes::X11WindowShapes(const Connection& connection, Scheduler& scheduler)
    : connection_(connection), scheduler_(scheduler) {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection.get())); it.rem;
         xcb_screen_next(&it), ++number)
        if (it.data == connection.screen())
            break;
    selection_ = "_NET_WM_CM_S" + QByteArray::number(number);
    compositing_ = ownerPresent();
}

X11WindowShapes::~X11WindowShapes() {
    if (poll_)
        scheduler_.cancel(poll_);
}

bool X11WindowShapes::ownerPresent() const {
    xcb_connection_t* c = connection_.get();
    const auto reply = SNAGWISE_XCB_REPLY(
        c, get_selection_owner, xcb_get_selection_owner(c, connection_.atom(selection_.constData())));
    return reply && reply->owner != XCB_NONE;
}

bool X11WindowShapes::compositing() const {
    if (!poll_)
        compositing_ = ownerPresent();
    return compositing_;
}

int X11WindowShapes::watchCompositing(std::function<void()> handler) {
    handlers_[++lastWatch_] = std::move(handler);
    if (!poll_) {
        compositing_ = ownerPresent();
        poll_ = scheduler_.every(pollInterval, [this] { refresh(); });
    }
    return lastWatch_;
}

void X11WindowShapes::endWatch(int watch) {
    handlers_.erase(watch);
    if (handlers_.empty() && poll_) {
        scheduler_.cancel(poll_);
        poll_ = 0;
    }
}

void X11WindowShapes::refresh() {
    const bool now = ownerPresent();
    if (now == compositing_)
        return;
    compositing_ = now;
    notify(handlers_);
}

void X11WindowShapes::setShape(QWindow* window, const std::optional<QRegion>& shape) {
    applyShape(window, XCB_SHAPE_SK_BOUNDING, shape);
}

void X11WindowShapes::setInputShape(QWindow* window, const std::optional<QRegion>& shape) {
    applyShape(window, XCB_SHAPE_SK_INPUT, shape);
}

void X11WindowShapes::createUnshadowed(QWidget* window) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window) {
        if (window)
            window->winId();
        return;
    }
    // With the server held, no compositor sees the new window before its type is set.
    xcb_grab_server(c);
    xcb_flush(c);
    const auto id = xcb_window_t(window->winId());
    // Compositors draw no shadow under desktop windows (xcompmgr, picom's defaults); the
    // window manager never sees the type of a window that bypasses it. picom and
    // compton also read a switch of their own.
    const xcb_atom_t type = intern(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktop = intern(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &desktop);
    const quint32 off = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern(c, "_COMPTON_SHADOW"), XCB_ATOM_CARDINAL, 32, 1,
                        &off);
    xcb_ungrab_server(c);
    xcb_flush(c);
}

} // namespace platform::x11
