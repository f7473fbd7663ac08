#pragma once
#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace platform::x11 {

// Replies and errors of xcb are malloc'ed; the holders free them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;
using Error = Reply<xcb_generic_error_t>;

// Waits for the reply of a request cookie; an error or a lost connection gives null (the
// error is freed, never reported to a handler that could end the process).
#define SNAGWISE_XCB_REPLY(conn, name, cookie)                                                               \
    ::platform::x11::Reply<xcb_##name##_reply_t>(xcb_##name##_reply((conn), (cookie), nullptr))

// One connection to the X server of the program's own, apart from Qt's. xcb is
// thread-safe: requests and replies may come from any thread.
class Connection {
public:
    // Connects to $DISPLAY; null when there is no display or it does not answer.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return root_; }
    const xcb_screen_t* screen() const { return screen_; }
    // The screen's number on the display (the n of per-screen selections such as WM_S<n>).
    int screenNumber() const { return screenNumber_; }
    bool broken() const { return xcb_connection_has_error(c_) != 0; }

    // Interned atoms, cached.
    xcb_atom_t atom(const char* name) const;

    // The modifier masks the keyboard mapping assigns to Alt, Super and Num Lock (the
    // usual Mod1, Mod4 and Mod2 when the mapping cannot be read).
    quint16 altMask() const { return altMask_; }
    quint16 superMask() const { return superMask_; }
    quint16 numLockMask() const { return numLockMask_; }
    // Re-reads the keyboard and modifier mappings (after a MappingNotify).
    void refreshKeyboard();

    // The keysym a key code gives without modifiers.
    quint32 keysym(xcb_keycode_t code) const;
    // The first key code that gives the keysym; 0 when none does.
    xcb_keycode_t keycode(quint32 keysym) const;

    // The program's modifier flags for an X11 modifier state.
    quint64 flagsOf(quint16 state) const;
    // The X11 modifier state for Carbon modifier bits (command 0x100, shift 0x200,
    // option 0x800, control 0x1000).
    quint16 stateOfCarbon(quint32 carbon) const;

    // Sends the request and waits for the server to have processed it; its error, if any.
    Error check(xcb_void_cookie_t cookie) const { return Error(xcb_request_check(c_, cookie)); }
    void flush() const { xcb_flush(c_); }

    // A property of a window as bytes (any type); none when it is missing.
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                       quint32 maxLongs = 1024) const;
    std::optional<QString> textProperty(xcb_window_t window, const char* name) const;

    // Pixels of the X server per point of the program (Qt's device-pixel ratio).
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale > 0 ? scale : 1.0; }
    QPointF toPoints(QPoint pixels) const { return QPointF(pixels) / scale_; }
    QRectF toPoints(const QRect& pixels) const {
        return QRectF(QPointF(pixels.topLeft()) / scale_, QSizeF(pixels.size()) / scale_);
    }
    QPoint toPixels(QPointF points) const { return (points * scale_).toPoint(); }

private:
    explicit Connection(xcb_connection_t* c, int screenNumber);
    xcb_connection_t* c_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
    int screenNumber_ = 0;
    mutable std::mutex lock_; // guards the atom cache and the keyboard mapping
    mutable std::vector<std::pair<QByteArray, xcb_atom_t>> atoms_;
    xcb_key_symbols_t* symbols_ = nullptr;
    quint16 altMask_ = XCB_MOD_MASK_1;
    quint16 superMask_ = XCB_MOD_MASK_4;
    quint16 numLockMask_ = XCB_MOD_MASK_2;
    double scale_ = 1.0;
};

} // namespace platform::x11
