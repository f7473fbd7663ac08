#pragma once
#include "platform/GlobalInput.h"
#include "platform/HotKeys.h"
#include "platform/x11/XcbConnection.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace platform::x11 {

// Global input on X11: the event tap and the hot keys, on one connection whose events
// one reader thread takes and hands to the main thread in the server's order.
//
// Observing: XInput 2 raw events on the root window (keys, button releases, motion) see
// every device event whoever it goes to.
// Swallowing: while a tap is installed, every button press is caught by a synchronous
// passive grab on the root window. The pointer stays frozen until the main thread has
// asked the tap's callback; "swallow" keeps the grab (the press, its drags and its release
// reach nobody else), "pass" replays the press to the window under the pointer as if the
// grab were not there. While a swallowed press is held, Escape is grabbed the same way,
// so the callback's answer for it holds too; where another program holds Escape with some
// modifiers (a window manager's Alt+Escape), the free combinations are grabbed and the
// raw event tells the tap of the others.
// Hot keys: xcb_grab_key on the root window, once per lock-key variant. While such a grab
// holds the keyboard (from the shortcut's press to its release) the server hands us core
// key events and may keep the raw ones back, so the modifier keys are checked against the
// server's own state wherever a release may have gone missing: on the grab's key events,
// on every button press, and every so often while a modifier is believed down.
class X11Input : public QObject, public GlobalInput, public HotKeys {
public:
    // Takes the connection's events for itself; call on the main thread.
    explicit X11Input(Connection& connection);
    ~X11Input() override;

    // XInput 2 (2.2 or later) is there: the tap can observe.
    bool available() const { return xiOpcode_ != 0; }

    // GlobalInput
    Id install(quint64 mask, Callback callback) override;
    void enable(Id tap) override;
    void remove(Id tap) override;
    quint64 currentFlags() const override;

    // HotKeys
    void installHandler(PressHandler handler) override;
    bool handlerInstalled() const override { return bool(hotKeyHandler_); }
    Ref registerKey(quint32 keyCode, quint32 carbonModifiers, HotKeyID id) override;
    void unregisterKey(Ref ref) override;

    // How long a frozen press waits for the main thread before it is passed on.
    static constexpr int answerTimeoutMs = 1000;
    // While a modifier is believed down, the server's key state is compared this often.
    static constexpr int keyCheckMs = 250;
    // A disagreement is acted on only when it is still there this much later, once the
    // events that were on their way have arrived.
    static constexpr int keyConfirmMs = 60;
    // A press of a grabbed key with no release since the press before, sooner than this,
    // is the key repeating.
    static constexpr quint32 repeatGapMs = 1500;

private:
    struct Tap {
        quint64 mask;
        Callback callback;
    };
    struct HotKey {
        xcb_keycode_t keycode;
        quint16 state;
        HotKeyID id;
    };
    // A frozen event the reader thread is waiting on.
    struct Pending {
        std::mutex lock;
        std::condition_variable answered;
        bool started = false;
        bool done = false;
        bool expired = false;
    };
    using Event = Reply<xcb_generic_event_t>;

    void readEvents();                       // reader thread
    void onMain(std::function<void()> work); // queued to the main thread
    void answerFrozen(Event event, bool keyboard);

    // Main thread.
    void handleRaw(const xcb_generic_event_t* event);
    void handleMotion();
    bool handleFrozenButton(const xcb_button_press_event_t& press);
    bool handleFrozenKey(const xcb_key_press_event_t& press);
    void handleHotKey(const xcb_key_press_event_t& press);
    void hotKeyReleased(const xcb_key_release_event_t& release);
    bool repeated(xcb_keycode_t code, quint32 time) const;
    // The modifier keys the server has down, by key code; none when it does not answer.
    std::optional<QHash<xcb_keycode_t, quint64>> serverModifiers() const;
    // Compares the tracked modifier keys with the server's; a difference that lasts is
    // taken over from the server.
    void checkKeys();
    void adoptKeys(const QHash<xcb_keycode_t, quint64>& down);
    void pollKeys();
    bool deliver(const InputEvent& event);
    InputEvent makeEvent(InputEvent::Type type, quint32 time, QPoint rootPixels) const;
    quint64 timestamp(quint32 serverTime) const;
    quint64 trackedFlags() const;
    void startTapping();
    void stopTapping();
    void grabEscape(bool on);
    void keyEvent(xcb_keycode_t code, bool down, quint32 time);
    void buttonReleased(quint8 button, quint32 time);
    InputEvent escapeEvent(quint32 time, QPoint rootPixels) const;
    // The tap's answer for the Escape press of that server time, once it has had one.
    std::optional<bool> escapeAnswer(quint32 time) const;
    void rememberEscape(quint32 time, bool swallowed);

    Connection& c_;
    quint8 xiOpcode_ = 0;
    xcb_window_t wakeWindow_ = 0; // receives the message that ends the reader thread
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> motionQueued_{false};
    std::atomic<quint32> lastMotionTime_{0};
    // The newest move seen by the grab (x, y, button state), which says where it was.
    std::atomic<quint64> grabbedMotion_{0};
    std::atomic<bool> grabbedMotionValid_{false};
    std::atomic<xcb_keycode_t> escapeKey_{0};

    // Main thread only.
    std::map<Id, Tap> taps_;
    Id nextTap_ = 1;
    bool buttonsGrabbed_ = false;
    bool escapeGrabbed_ = false;
    bool escapeShared_ = false; // another program's Escape grab has been logged
    // The last Escape presses the tap answered, by server time: the raw event and the
    // grab's event of one press carry the same time.
    struct EscapePress {
        bool seen = false;
        quint32 time = 0;
        bool swallowed = false;
    };
    std::array<EscapePress, 4> escapePresses_{};
    std::size_t nextEscape_ = 0;
    QSet<quint8> swallowedButtons_; // pressed buttons whose press was swallowed
    QHash<xcb_keycode_t, quint64> downModifiers_;
    QTimer keyPoll_, keyConfirm_;
    bool keysSuspect_ = false;
    // The grabbed keys' last press and the release after it, if any (server times).
    struct KeyHistory {
        quint32 pressedAt = 0;
        std::optional<quint32> releasedAt;
    };
    QHash<xcb_keycode_t, KeyHistory> grabbedKeys_;
    bool capsLocked_ = false;
    mutable quint32 lastTime_ = 0;
    mutable quint64 timeHigh_ = 0; // server time wraps every 49.7 days

    PressHandler hotKeyHandler_;
    std::map<Ref, HotKey> hotKeys_;
    Ref nextHotKey_ = 1;
};

} // namespace platform::x11
