/*
 * Routes each event from the backend by type: modifier changes pass through the double-tap
 * recogniser and then to onFlags, key presses go to onKey, and mouse events go to onMouse. The
 * recogniser keeps two time stamps between events, which key presses, buttons, drags and scrolling
 * clear. Nothing arrives until start() has succeeded.
 */
#include "session/InputTap.h"

#include "platform/Platform.h"
#include "platform/Scheduler.h"

InputTap::InputTap() : InputTap(Prefs::shared(), *Platform::current().globalInput) {}

InputTap::InputTap(Prefs& prefs, platform::GlobalInput& backend) : prefs_(prefs), backend_(backend) {}

InputTap::~InputTap() {
    if (tap_)
        backend_.remove(tap_);
}

quint64 InputTap::eventMask() {
    quint64 mask = 0;
    for (EventType t :
         {EventType::flagsChanged, EventType::keyDown, EventType::leftMouseDown, EventType::leftMouseUp,
          EventType::leftMouseDragged, EventType::rightMouseDown, EventType::rightMouseUp,
          EventType::otherMouseDown, EventType::mouseMoved, EventType::scrollWheel})
        mask |= Event::maskBit(t);
    return mask;
}

// Left and right variants share one bit, so the flag alone cannot tell which side was pressed;
// doubleTap() checks the key code first.
quint64 InputTap::flag(TapKey key) {
    switch (key) {
    case TapKey::command:
    case TapKey::rightCommand:
        return Event::command;
    case TapKey::option:
    case TapKey::rightOption:
        return Event::option;
    case TapKey::control:
        return Event::control;
    case TapKey::shift:
        return Event::shift;
    }
    return 0;
}

bool InputTap::start() {
    if (tap_)
        return true;
    // A refused install leaves the id at 0, so a later start() tries again.
    tap_ = backend_.install(eventMask(), [this](const Event& e) { return handle(e); });
    return tap_ != 0;
}

void InputTap::reset() {
    tapDownAt_.reset();
    lastTapAt_.reset();
}

bool InputTap::handle(const Event& e) {
    switch (e.type) {
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
        // A disabled tap delivers no more input until it is enabled again.
        if (tap_)
            backend_.enable(tap_);
        return false;
    case EventType::keyDown:
        // Clearing first keeps shortcuts from counting as taps: after Command down, C, Command up,
        // the release finds no tapDownAt_.
        reset();
        return onKey(e);
    case EventType::flagsChanged:
        if (doubleTap(e)) {
            // Starting or ending a session may show a modal alert: never inside the tap.
            sys::scheduler().post([weak = std::weak_ptr<InputTap*>(self_)] {
                if (auto self = weak.lock())
                    (*self)->onDoubleTap();
            });
        }
        onFlags(e.flags);
        return false; // other applications must still see their modifier keys
    case EventType::mouseMoved:
        return onMouse(e.type, e); // moving the pointer does not break a double-tap
    default:
        reset();
        return onMouse(e.type, e);
    }
}

bool InputTap::doubleTap(const Event& e) {
    if (prefs_.startMode() == StartMode::shortcut)
        return false;
    if (prefs_.recording())
        return false;
    const TapKey key = prefs_.tapKey();
    if (!keyCodes(key).contains(int(e.keyCode))) {
        reset();
        return false;
    }
    const quint64 t = e.timestamp;
    const quint64 f = flag(key);
    // The signed cast turns a stamp slightly later than t into a small negative time instead of a
    // huge unsigned one.
    auto since = [t](quint64 then) { return double(qint64(t - then)) / 1e9; };

    if (!(e.flags & f)) { // released
        // Down at 1.00 s and up at 1.20 s is a tap; up at 1.35 s or later is not, and also
        // discards an earlier tap.
        if (tapDownAt_ && since(*tapDownAt_) < tapLength)
            lastTapAt_ = t;
        else
            lastTapAt_.reset();
        tapDownAt_.reset();
        return false;
    }
    if (!(e.flags & (modifierMask & ~f))) { // pressed alone
        // The gap runs from the first release to the second press, so this fires on the press.
        // Clearing both stamps means the release that follows is no tap, and a third press starts
        // over.
        if (lastTapAt_ && prefs_.tapInterval() >= since(*lastTapAt_)) {
            reset();
            return true;
        }
        tapDownAt_ = t;
        lastTapAt_.reset();
        return false;
    }
    reset(); // pressed together with another modifier
    return false;
}
