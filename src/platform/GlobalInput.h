#pragma once
#include <QPointF>
#include <QtGlobal>
#include <functional>

namespace platform {

// A global input event. Type numbers, key codes and modifier bits are the program's own
// (the macOS values); the backend maps what the window system reports onto them.
struct InputEvent {
    enum class Type : quint32 {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        mouseMoved = 5,
        leftMouseDragged = 6,
        keyDown = 10,
        flagsChanged = 12,
        scrollWheel = 22,
        otherMouseDown = 25,
        // Not input: the system turned the tap off because a callback was too slow, or
        // because of user input (a secure text field, for example).
        tapDisabledByTimeout = 0xFFFFFFFE,
        tapDisabledByUserInput = 0xFFFFFFFF,
    };

    // Modifier flag bits.
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 option = 0x80000;
    static constexpr quint64 command = 0x100000;
    static constexpr quint64 fn = 0x800000;

    // The mask bit of a type in an event mask (types below 64 only).
    static constexpr quint64 maskBit(Type t) { return quint64(1) << quint32(t); }

    Type type = Type::mouseMoved;
    quint64 timestamp = 0; // nanoseconds since an arbitrary fixed start
    qint64 keyCode = 0;    // keyboard key code: the key that changed (flags) or was pressed
    quint64 flags = 0;     // modifier flags after the event
    QPointF location;      // global points, top-left origin, y down
    // Scroll wheel, axis 1 (vertical): a continuous (trackpad) event carries a point
    // delta; a wheel carries lines.
    bool scrollContinuous = false;
    double scrollPointDelta = 0;
    double scrollLineDelta = 0;

    double seconds() const { return double(timestamp) / 1e9; }
};

// The one global event tap of the session. Callbacks run on the main thread, inside the
// window system's delivery of the event; the callback's answer decides at once whether
// the event reaches its application.
class GlobalInput {
public:
    using Id = quint64; // 0 is never a valid tap
    // Returns true to swallow the event. Also receives the tapDisabled notifications,
    // whose answer is ignored.
    using Callback = std::function<bool(const InputEvent&)>;

    virtual ~GlobalInput() = default;
    // Installs a tap at the head of the session's chain for the event types in mask, and
    // enables it. 0 when the system refuses (the process is not trusted).
    virtual Id install(quint64 mask, Callback callback) = 0;
    // Turns a tap on again after the system disabled it.
    virtual void enable(Id tap) = 0;
    // Takes the tap out: its callback is dropped at once and never called again.
    virtual void remove(Id tap) = 0;
    // The keyboard's modifier flags right now.
    virtual quint64 currentFlags() const = 0;
};

} // namespace platform
