#pragma once
#include "core/Settings.h"
#include "platform/GlobalInput.h"

#include <functional>
#include <memory>
#include <optional>

// The program's one listener for global input. It hands every event to the owner's
// callbacks on the main thread, swallows what they claim, and recognises the double-tap
// of the tap key. It holds no session logic: the session controller sets the callbacks
// once after construction and decides what each event means.
class InputTap {
public:
    using Event = platform::InputEvent;
    using EventType = platform::InputEvent::Type;

    // Modifier bits that make a press of the tap key not count as "alone".
    static constexpr quint64 modifierMask = 0x9E0000;
    // A tap is a press released sooner than this.
    static constexpr double tapLength = 0.35;

    // Reads the settings from Prefs::shared() and taps through the current platform.
    InputTap();
    InputTap(Prefs& prefs, platform::GlobalInput& backend);
    // Takes the tap out of the backend first, so no event reaches a destroyed object.
    ~InputTap();
    InputTap(const InputTap&) = delete;
    InputTap& operator=(const InputTap&) = delete;

    std::function<void()> onDoubleTap = [] {};
    std::function<void(quint64 flags)> onFlags = [](quint64) {};
    // Mouse buttons, drags, moves and scrolling; true swallows the event.
    std::function<bool(EventType, const Event&)> onMouse = [](EventType, const Event&) { return false; };
    // Key presses; true swallows the event.
    std::function<bool(const Event&)> onKey = [](const Event&) { return false; };

    // Creates and enables the tap; true while it runs (also when it already did), false
    // when the system refuses it (no Accessibility trust). There is no stop: the tap
    // stays for the life of the object.
    bool start();
    bool running() const { return tap_ != 0; }

    // The event types the tap listens to.
    static quint64 eventMask();
    // The flag bit of a tap key.
    static quint64 flag(TapKey key);

private:
    bool handle(const Event& event); // true swallows
    bool doubleTap(const Event& event);
    void reset();

    Prefs& prefs_;
    platform::GlobalInput& backend_;
    platform::GlobalInput::Id tap_ = 0;
    // Event time stamps in nanoseconds: differences of whole nanoseconds convert to
    // seconds exactly, so a second press exactly tapInterval after the release fires.
    std::optional<quint64> tapDownAt_; // the tap key went down alone
    std::optional<quint64> lastTapAt_; // the tap key came up after a short press
    // Lets a double-tap posted to the main queue notice that the tap is gone.
    std::shared_ptr<InputTap*> self_ = std::make_shared<InputTap*>(this);
};
