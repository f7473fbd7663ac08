/*
 * Watches mouse and keyboard input on the whole X display, lets installed callbacks swallow
 * presses, and serves global hot keys. A reader thread waits on the connection and turns events
 * into work for the main thread, where taps, modifier tracking and hot keys are handled. Raw
 * XInput events only show input, while synchronous grabs freeze the pointer or keyboard until the
 * main thread answers or a timeout passes the event on. Watching starts with the first tap and
 * stops with the last. Since key releases can be missed, the tracked modifiers are also compared
 * with the server's own key state.
 */
#include "platform/x11/X11Input.h"

#include "platform/KeyCodes.h"
#include "platform/x11/X11Log.h"

#include <QMetaObject>
#include <cstring>
#include <xcb/xinput.h>

namespace platform::x11 {

namespace {

const quint32 XK_Escape = keycodes::byKeyCode(keycodes::escape)->keysym;
constexpr quint8 leftButton = 1, rightButton = 3;
constexpr quint8 wheelUp = 4, wheelDown = 5, wheelRight = 7; // 6 is wheel left: every one of them scrolls

// XInput 2 gives each event type the bit at its own number. These five all fit in one 32-bit word,
// which is why the mask structs in startTapping and stopTapping state a length of 1.
quint32 rawMask() {
    return (1u << XCB_INPUT_RAW_KEY_PRESS) | (1u << XCB_INPUT_RAW_KEY_RELEASE) |
           (1u << XCB_INPUT_RAW_BUTTON_PRESS) | (1u << XCB_INPUT_RAW_BUTTON_RELEASE) |
           (1u << XCB_INPUT_RAW_MOTION);
}

} // namespace

// The reader thread is started last because it uses xiOpcode_ and escapeKey_, which are set up
// here first.
X11Input::X11Input(Connection& connection) : c_(connection) {
    xcb_connection_t* c = c_.get();
    auto ext = SNAGWISE_XCB_REPLY(c, query_extension, xcb_query_extension(c, 15, "XInputExtension"));
    if (ext && ext->present) {
        // The server answers with a version no higher than the one asked for. Below 2.2 xiOpcode_
        // is not assigned, and while it is 0 readEvents drops every generic event.
        auto version = SNAGWISE_XCB_REPLY(c, input_xi_query_version, xcb_input_xi_query_version(c, 2, 2));
        if (version &&
            (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2)))
            xiOpcode_ = ext->major_opcode;
    }
    const xcb_keycode_t escape = c_.keycode(XK_Escape);
    // A layout without an Escape keysym falls back on the key's fixed scan code, so there is still
    // a key to compare with and to grab.
    escapeKey_ = escape ? escape : xcb_keycode_t(keycodes::byKeyCode(keycodes::escape)->scanCode);

    // An input-only window that is never mapped. It exists so that the destructor has a target for
    // the message that wakes the reader thread.
    wakeWindow_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, wakeWindow_, c_.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    c_.flush();
    keyPoll_.setInterval(keyCheckMs);
    QObject::connect(&keyPoll_, &QTimer::timeout, this, [this] { checkKeys(); });
    keyConfirm_.setSingleShot(true);
    keyConfirm_.setInterval(keyConfirmMs);
    QObject::connect(&keyConfirm_, &QTimer::timeout, this, [this] { checkKeys(); });
    reader_ = std::thread([this] { readEvents(); });
}

X11Input::~X11Input() {
    // The flag must be set before the message goes out, since the reader looks at it when it
    // wakes. With an empty event mask the server sends the message to the client that created the
    // window, which is this one. The message type carries no meaning here.
    stopping_ = true;
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = wakeWindow_;
    wake.type = XCB_ATOM_NOTICE;
    xcb_send_event(c_.get(), 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    c_.flush();
    // The reader is joined before the grabs are undone and the window destroyed. If it is waiting
    // in answerFrozen, the main thread is busy here and cannot answer, so the join lasts until
    // that wait times out.
    if (reader_.joinable())
        reader_.join();
    // unregisterKey erases the entry it is given, so the loop takes the first one until none is
    // left.
    while (!hotKeys_.empty())
        unregisterKey(hotKeys_.begin()->first);
    if (!taps_.empty())
        stopTapping();
    xcb_destroy_window(c_.get(), wakeWindow_);
    c_.flush();
}

// ---- reader thread

void X11Input::onMain(std::function<void()> work) {
    // Queued even when called from the main thread, so work runs in the order it was posted. Qt
    // drops whatever is still queued when this object is destroyed.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Runs on the reader thread. It must not touch the taps or hot keys itself: it copies or hands
// over the event and lets the main thread act on it. Only frozen presses make it wait for an
// answer, and no further events are read meanwhile.
void X11Input::readEvents() {
    xcb_connection_t* c = c_.get();
    while (!stopping_) {
        Event event(xcb_wait_for_event(c));
        if (!event)
            return; // the connection is gone
        // The top bit marks events made by another client's or our own SendEvent. It is masked off
        // so that the wake message is recognized by its plain type.
        const quint8 type = event->response_type & 0x7f;
        switch (type) {
        case XCB_CLIENT_MESSAGE:
            if (stopping_)
                return;
            break;
        case XCB_BUTTON_PRESS:
            answerFrozen(std::move(event), false);
            break;
        // While a swallowed press holds the pointer, its moves and releases come to the
        // grab instead of as raw events.
        case XCB_MOTION_NOTIFY: {
            const auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event.get());
            lastMotionTime_ = motion->time;
            // Position and button state are packed into one value so that the main thread reads
            // them as a matching set: x in bits 32 to 47, y in bits 16 to 31, state in the low 16.
            // Going through quint16 keeps a negative coordinate from spilling into its neighbours:
            // -5 is stored as 0xFFFB and read back as -5 through qint16.
            grabbedMotion_ = (quint64(quint16(motion->root_x)) << 32) |
                             (quint64(quint16(motion->root_y)) << 16) | motion->state;
            grabbedMotionValid_ = true;
            // exchange returns the earlier value, so work is queued only if none is waiting. Moves
            // that arrive before it runs just replace the stored position.
            if (!motionQueued_.exchange(true))
                onMain([this] { handleMotion(); });
            break;
        }
        case XCB_BUTTON_RELEASE: {
            const auto* release = reinterpret_cast<xcb_button_release_event_t*>(event.get());
            const quint8 button = release->detail;
            const quint32 time = release->time;
            onMain([this, button, time] { buttonReleased(button, time); });
            break;
        }
        case XCB_KEY_PRESS: {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event.get());
            if (key->detail == escapeKey_) {
                answerFrozen(std::move(event), true);
            } else {
                // Copied by value, because the event is freed at the end of this pass, before the
                // main thread gets to it.
                const xcb_key_press_event_t copy = *key;
                onMain([this, copy] { handleHotKey(copy); });
            }
            break;
        }
        case XCB_KEY_RELEASE: {
            // Only a key grab brings these: the shortcut's own key and, while it is down,
            // every other key.
            const xcb_key_release_event_t copy = *reinterpret_cast<xcb_key_release_event_t*>(event.get());
            onMain([this, copy] { hotKeyReleased(copy); });
            break;
        }
        case XCB_GE_GENERIC: {
            auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event.get());
            // Generic events of other extensions share this type, and their event numbers mean
            // something else.
            if (xiOpcode_ == 0 || ge->extension != xiOpcode_)
                break;
            if (ge->event_type == XCB_INPUT_RAW_MOTION) {
                // Only the newest position matters: one queued move at a time.
                lastMotionTime_ = reinterpret_cast<xcb_input_raw_motion_event_t*>(ge)->time;
                if (!motionQueued_.exchange(true))
                    onMain([this] { handleMotion(); });
            } else {
                // Ownership moves to a shared pointer because std::function needs a callable that
                // can be copied, which a lambda holding the unique Event is not.
                std::shared_ptr<xcb_generic_event_t> shared(event.release(), FreeDeleter());
                onMain([this, shared] { handleRaw(shared.get()); });
            }
            break;
        }
        case XCB_MAPPING_NOTIFY:
            // The key tables are refreshed on the main thread, where the handlers look keys up. If
            // the new layout has no Escape, the previous key code stays in use.
            onMain([this] {
                c_.refreshKeyboard();
                if (const xcb_keycode_t escape = c_.keycode(XK_Escape))
                    escapeKey_ = escape;
            });
            break;
        default:
            break; // errors of unchecked requests
        }
    }
}

// The pointer (or keyboard) stays frozen until the main thread has answered; a main
// thread that does not answer in time gets the event passed on without it.
void X11Input::answerFrozen(Event event, bool keyboard) {
    auto pending = std::make_shared<Pending>();
    std::shared_ptr<xcb_generic_event_t> shared(event.release(), FreeDeleter());
    xcb_connection_t* c = c_.get();
    // Async consumes the event and thaws the device. Replay thaws it too, but lets the server
    // process the press again as if this grab were absent, so it reaches the window it was meant
    // for. The flush is needed because the device stays frozen until the request leaves the
    // buffer.
    auto allow = [c, keyboard](bool swallow, xcb_timestamp_t time) {
        const quint8 mode = keyboard ? (swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD)
                                     : (swallow ? XCB_ALLOW_ASYNC_POINTER : XCB_ALLOW_REPLAY_POINTER);
        xcb_allow_events(c, mode, time);
        xcb_flush(c);
    };
    const xcb_timestamp_t time = keyboard ? reinterpret_cast<xcb_key_press_event_t*>(shared.get())->time
                                          : reinterpret_cast<xcb_button_press_event_t*>(shared.get())->time;
    // The lambda shares ownership of the event and of pending, since the reader may time out and
    // return before this runs.
    onMain([this, pending, shared, keyboard, allow, time] {
        {
            // If the reader has given up, the press has already been passed on, and the taps must
            // not be asked about it any more.
            std::lock_guard<std::mutex> hold(pending->lock);
            if (pending->expired)
                return;
            pending->started = true;
        }
        const bool swallow =
            keyboard ? handleFrozenKey(*reinterpret_cast<xcb_key_press_event_t*>(shared.get()))
                     : handleFrozenButton(*reinterpret_cast<xcb_button_press_event_t*>(shared.get()));
        {
            // The callbacks ran without the lock, so the timeout may have struck meanwhile.
            // Checking expired under the lock makes sure that one side alone releases the device.
            std::lock_guard<std::mutex> hold(pending->lock);
            if (!pending->expired)
                allow(swallow, time);
            pending->done = true;
        }
        pending->answered.notify_all();
    });
    // wait_for gives up the lock while it sleeps and holds it again on return, so setting expired
    // and replaying the event cannot interleave with the main thread's answer. The predicate also
    // covers an answer that came before the wait began.
    std::unique_lock<std::mutex> wait(pending->lock);
    if (!pending->answered.wait_for(wait, std::chrono::milliseconds(answerTimeoutMs),
                                    [&] { return pending->done; })) {
        pending->expired = true;
        allow(false, time);
        // The taps are told on the main thread, where they live, that an event went past them.
        onMain([this] {
            InputEvent note;
            note.type = InputEvent::Type::tapDisabledByTimeout;
            deliver(note);
        });
    }
}

// ---- main thread

quint64 X11Input::timestamp(quint32 serverTime) const {
    // Server time is a 32-bit count of milliseconds that wraps after about 49.7 days. A large
    // backward step means a wrap: from 0xFFFFFFF0 to 0x10 adds 2^32. A small one, such as 1000 to
    // 990, is only an event handled out of order and adds nothing. The result is in nanoseconds.
    if (serverTime < lastTime_ && lastTime_ - serverTime > 0x80000000u)
        timeHigh_ += quint64(1) << 32;
    lastTime_ = serverTime;
    return (timeHigh_ + serverTime) * 1000000ull;
}

// Combines the flags of the single keys. With both Shift keys down, releasing one leaves the flag
// set by the other.
quint64 X11Input::trackedFlags() const {
    quint64 flags = capsLocked_ ? keycodes::capsLock : 0;
    for (quint64 f : downModifiers_)
        flags |= f;
    return flags;
}

InputEvent X11Input::makeEvent(InputEvent::Type type, quint32 time, QPoint rootPixels) const {
    InputEvent e;
    e.type = type;
    e.timestamp = timestamp(time);
    e.location = c_.toPoints(rootPixels);
    e.flags = trackedFlags();
    return e;
}

// Returns true as soon as a tap swallows the event, and older taps then do not see it. Notices go
// to every tap whatever its mask, and their result is ignored.
bool X11Input::deliver(const InputEvent& event) {
    const bool notice = event.type == InputEvent::Type::tapDisabledByTimeout ||
                        event.type == InputEvent::Type::tapDisabledByUserInput;
    // The ids are copied first because a callback may install or remove taps, which would upset a
    // loop over the map itself. A tap added during delivery does not get this event.
    std::vector<Id> ids;
    for (auto it = taps_.rbegin(); it != taps_.rend(); ++it)
        ids.push_back(it->first); // newest first: the head of the chain
    for (Id id : ids) {
        auto it = taps_.find(id);
        if (it == taps_.end())
            continue; // removed by an earlier callback
        if (!notice && !(it->second.mask & InputEvent::maskBit(event.type)))
            continue;
        // A copy, so that a callback that removes its own tap does not destroy the function that
        // is running.
        Callback callback = it->second.callback;
        const bool swallow = callback(event);
        if (swallow && !notice)
            return true;
    }
    return false;
}

void X11Input::handleRaw(const xcb_generic_event_t* generic) {
    if (taps_.empty())
        return;
    auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(generic);
    switch (ge->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
        auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(generic);
        keyEvent(xcb_keycode_t(raw->detail), ge->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->time);
        break;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS:
        // With the button grab in place the same press comes through answerFrozen, and handling it
        // here too would deliver it twice.
        if (!buttonsGrabbed_) {
            // Without the grab presses can only be watched.
            auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(generic);
            auto pointer =
                SNAGWISE_XCB_REPLY(c_.get(), query_pointer, xcb_query_pointer(c_.get(), c_.root()));
            // Raw presses have no pointer position or modifier state, so a core press is put
            // together from the raw one and the pointer's present state. If the query fails,
            // position and state stay zero.
            xcb_button_press_event_t press{};
            press.detail = xcb_button_t(raw->detail);
            press.time = raw->time;
            if (pointer) {
                press.root_x = pointer->root_x;
                press.root_y = pointer->root_y;
                press.state = pointer->mask;
            }
            handleFrozenButton(press);
            swallowedButtons_.clear();
        }
        break;
    case XCB_INPUT_RAW_BUTTON_RELEASE: {
        auto* raw = reinterpret_cast<const xcb_input_raw_button_release_event_t*>(generic);
        buttonReleased(quint8(raw->detail), raw->time);
        break;
    }
    default:
        break;
    }
}

void X11Input::keyEvent(xcb_keycode_t code, bool down, quint32 time) {
    // The layout's meaning of the key comes first and its physical place second. A key found by
    // neither is still delivered, with key code -1.
    const keycodes::Entry* entry = keycodes::byKeysym(c_.keysym(code));
    if (!entry)
        entry = keycodes::byScanCode(code);
    const qint64 keyCode = entry ? entry->keyCode : -1;
    const quint64 flag = entry ? keycodes::modifierFlag(entry->keyCode) : 0;
    if (flag) {
        if (flag == keycodes::capsLock) {
            if (!down)
                return; // Caps Lock reports its change of state, on the press
            capsLocked_ = !capsLocked_;
        } else if (down) {
            // Stored by key and not by flag, so that the left and right key of a modifier are
            // released independently.
            downModifiers_.insert(code, flag);
        } else {
            downModifiers_.remove(code);
        }
        // Must follow the change to downModifiers_, since it starts or stops the timer by whether
        // any modifier is held.
        pollKeys();
        InputEvent e = makeEvent(InputEvent::Type::flagsChanged, time, {});
        e.keyCode = keyCode;
        auto pointer = SNAGWISE_XCB_REPLY(c_.get(), query_pointer, xcb_query_pointer(c_.get(), c_.root()));
        if (pointer)
            e.location = c_.toPoints(QPoint(pointer->root_x, pointer->root_y));
        deliver(e); // modifier changes are never swallowed
        return;
    }
    if (!down)
        return;
    if (code == escapeKey_) {
        // Escape comes twice when our grab holds it: raw, and frozen through the grab. It
        // goes to the tap once, from whichever comes first; where another program holds
        // Escape with the modifiers that are down, only the raw event comes at all.
        if (!escapeAnswer(time))
            rememberEscape(time, deliver(escapeEvent(time, {})));
        return;
    }
    InputEvent e = makeEvent(InputEvent::Type::keyDown, time, {});
    e.keyCode = keyCode;
    deliver(e);
}

void X11Input::handleMotion() {
    // Cleared before the position is read: a move that arrives during the handling then queues new
    // work instead of being lost.
    motionQueued_ = false;
    if (taps_.empty())
        return;
    QPoint at;
    quint16 buttons = 0;
    if (grabbedMotionValid_.exchange(false)) {
        const quint64 m = grabbedMotion_;
        at = QPoint(qint16(m >> 32), qint16(m >> 16));
        buttons = quint16(m);
    } else {
        // Raw moves carry no position: ask where the pointer is now.
        auto pointer = SNAGWISE_XCB_REPLY(c_.get(), query_pointer, xcb_query_pointer(c_.get(), c_.root()));
        if (!pointer)
            return;
        at = QPoint(pointer->root_x, pointer->root_y);
        buttons = pointer->mask;
    }
    InputEvent::Type type = InputEvent::Type::mouseMoved;
    // The left button decides: with left and right both down the move is still a left drag.
    if (buttons & XCB_BUTTON_MASK_1)
        type = InputEvent::Type::leftMouseDragged;
    else if (buttons & (XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3))
        return; // other buttons' drags are not watched
    deliver(makeEvent(type, lastMotionTime_, at));
}

bool X11Input::handleFrozenButton(const xcb_button_press_event_t& press) {
    if (taps_.empty())
        return false;
    const quint8 button = press.detail;
    InputEvent::Type type = InputEvent::Type::otherMouseDown;
    if (button == leftButton)
        type = InputEvent::Type::leftMouseDown;
    else if (button == rightButton)
        type = InputEvent::Type::rightMouseDown;
    else if (button >= wheelUp && button <= wheelRight)
        type = InputEvent::Type::scrollWheel;
    // The press carries the modifiers as the server had them: a release we missed must not
    // make it a click with the hold key down.
    const quint64 modifiers =
        InputEvent::shift | InputEvent::control | InputEvent::option | InputEvent::command;
    // For example, if the release of Option was missed, trackedFlags still has it while the press
    // does not. The server's keys are then read and adopted, and the taps get a flagsChanged
    // before the click itself. If the keys cannot be read, the tracked ones stand.
    if ((c_.flagsOf(press.state) & modifiers) != (trackedFlags() & modifiers)) {
        if (auto down = serverModifiers())
            adoptKeys(*down);
    }
    InputEvent e = makeEvent(type, press.time, QPoint(press.root_x, press.root_y));
    if (button == wheelUp)
        e.scrollLineDelta = 1;
    else if (button == wheelDown)
        e.scrollLineDelta = -1;
    // deliver stands first in the condition so that the taps see the press even when the outcome
    // is settled. If the left button is swallowed and the right is then pressed, the right press
    // is swallowed too, whatever the taps answer.
    const bool insideGrab = !swallowedButtons_.isEmpty();
    const bool swallow = deliver(e) || insideGrab; // inside our grab nobody else can have it
    if (swallow) {
        swallowedButtons_.insert(button);
        grabEscape(true);
    }
    return swallow;
}

void X11Input::buttonReleased(quint8 button, quint32 time) {
    InputEvent::Type type;
    bool watched = true;
    if (button == leftButton)
        type = InputEvent::Type::leftMouseUp;
    else if (button == rightButton)
        type = InputEvent::Type::rightMouseUp;
    else
        watched = false;
    if (watched) {
        auto pointer = SNAGWISE_XCB_REPLY(c_.get(), query_pointer, xcb_query_pointer(c_.get(), c_.root()));
        const QPoint at = pointer ? QPoint(pointer->root_x, pointer->root_y) : QPoint();
        deliver(makeEvent(type, time, at)); // a release inside our grab has already gone to us
    }
    // If left and right were both swallowed, releasing the left leaves the right in the set and
    // Escape stays grabbed. The release of a button that was not swallowed changes nothing.
    if (swallowedButtons_.remove(button) && swallowedButtons_.isEmpty())
        grabEscape(false); // the grab ends with the last button
}

InputEvent X11Input::escapeEvent(quint32 time, QPoint rootPixels) const {
    InputEvent e = makeEvent(InputEvent::Type::keyDown, time, rootPixels);
    e.keyCode = keycodes::escape;
    return e;
}

// The raw and the frozen event of one press carry the same server time, which serves as the key.
// The seen mark keeps an unused slot from matching a time of 0. No value means that the taps have
// not been asked yet.
std::optional<bool> X11Input::escapeAnswer(quint32 time) const {
    for (const EscapePress& p : escapePresses_) {
        if (p.seen && p.time == time)
            return p.swallowed;
    }
    return std::nullopt;
}

void X11Input::rememberEscape(quint32 time, bool swallowed) {
    // The slots are used in a ring, so the oldest press is overwritten and the store never grows.
    escapePresses_[nextEscape_] = EscapePress{true, time, swallowed};
    nextEscape_ = (nextEscape_ + 1) % escapePresses_.size();
}

bool X11Input::handleFrozenKey(const xcb_key_press_event_t& press) {
    if (const auto answer = escapeAnswer(press.time))
        return *answer; // the raw event came first and had its answer
    if (taps_.empty())
        return false;
    const bool swallowed = deliver(escapeEvent(press.time, QPoint(press.root_x, press.root_y)));
    rememberEscape(press.time, swallowed);
    return swallowed;
}

// A grab with any modifiers fails whole when another program holds Escape with some of
// them, as window managers do (Alt+Escape, Super+Escape, Ctrl+Escape). Then every
// combination that is free is grabbed on its own: those keep Escape from the window under
// the pointer, and the raw event tells the tap of the others.
void X11Input::grabEscape(bool on) {
    if (on == escapeGrabbed_)
        return;
    escapeGrabbed_ = on;
    xcb_connection_t* c = c_.get();
    if (!on) {
        xcb_ungrab_key(c, escapeKey_, c_.root(), XCB_MOD_MASK_ANY); // all of ours, however made
        c_.flush();
        return;
    }
    // The pointer mode is asynchronous and the keyboard mode synchronous: Escape freezes the
    // keyboard until answerFrozen releases it, while the pointer keeps moving.
    auto grab = [&](quint16 modifiers) {
        return xcb_grab_key_checked(c, 0, c_.root(), modifiers, escapeKey_, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_SYNC);
    };
    if (!c_.check(grab(XCB_MOD_MASK_ANY)))
        return;
    constexpr int combinations = 256; // Shift, Lock, Control and Mod1 to Mod5
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(combinations);
    // Each number is a set of the eight modifier bits: 0 is Escape alone, 5 is Shift (1) with
    // Control (4). All requests are sent before any is checked, which avoids waiting for the
    // server 256 times.
    for (int modifiers = 0; modifiers < combinations; ++modifiers)
        cookies.push_back(grab(quint16(modifiers)));
    int held = 0;
    for (xcb_void_cookie_t cookie : cookies)
        held += c_.check(cookie) ? 1 : 0;
    // Logged once per object, though the grab may fail again at later presses.
    if (!escapeShared_) {
        escapeShared_ = true;
        logLine(QStringLiteral("input tap: another program holds Escape with %1 of its modifier "
                               "combinations; those reach it too")
                    .arg(held));
    }
}

void X11Input::startTapping() {
    xcb_connection_t* c = c_.get();
    // The request expects the header followed directly by its mask words, so bits must stay right
    // behind head.
    struct {
        xcb_input_event_mask_t head;
        quint32 bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, rawMask()};
    xcb_input_xi_select_events(c, c_.root(), 1, &mask.head);
    const quint16 events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // The pointer mode is synchronous, so each press freezes the pointer until answerFrozen allows
    // it to go on. check gives an error when the grab failed. Taps still work then, fed by the raw
    // presses in handleRaw.
    Error grab =
        c_.check(xcb_grab_button_checked(c, 0, c_.root(), events, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC,
                                         XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY));
    buttonsGrabbed_ = !grab;
    if (grab)
        logLine(QStringLiteral(
            "input tap: another program holds the mouse buttons; clicks can be seen but not caught"));

    // The modifier keys already down when the tap starts.
    downModifiers_ = serverModifiers().value_or(QHash<xcb_keycode_t, quint64>());
    keysSuspect_ = false;
    pollKeys();
    auto pointer = SNAGWISE_XCB_REPLY(c, query_pointer, xcb_query_pointer(c, c_.root()));
    // Caps Lock is a state and not a held key, so it is read from the modifier mask.
    // serverModifiers leaves it out for the same reason.
    capsLocked_ = pointer && (pointer->mask & XCB_MOD_MASK_LOCK);
}

void X11Input::stopTapping() {
    xcb_connection_t* c = c_.get();
    struct {
        xcb_input_event_mask_t head;
        quint32 bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    // An empty mask ends the selection of raw events.
    xcb_input_xi_select_events(c, c_.root(), 1, &mask.head);
    if (buttonsGrabbed_)
        xcb_ungrab_button(c, XCB_BUTTON_INDEX_ANY, c_.root(), XCB_MOD_MASK_ANY);
    buttonsGrabbed_ = false;
    grabEscape(false);
    swallowedButtons_.clear();
    keyPoll_.stop();
    keyConfirm_.stop();
    c_.flush();
}

// Returns the modifier keys held now, by key code. No value means that the query failed, which
// callers must tell apart from an empty set, where no modifier is down.
std::optional<QHash<xcb_keycode_t, quint64>> X11Input::serverModifiers() const {
    xcb_connection_t* c = c_.get();
    auto keymap = SNAGWISE_XCB_REPLY(c, query_keymap, xcb_query_keymap(c));
    if (!keymap)
        return std::nullopt;
    QHash<xcb_keycode_t, quint64> down;
    // The keymap has one bit per key code: code 50 is bit 2 of byte 6. X key codes begin at 8.
    for (int code = 8; code < 256; ++code) {
        if (!(keymap->keys[code / 8] & (1 << (code % 8))))
            continue;
        const keycodes::Entry* entry = keycodes::byKeysym(c_.keysym(xcb_keycode_t(code)));
        const quint64 flag = entry ? keycodes::modifierFlag(entry->keyCode) : 0;
        if (flag && flag != keycodes::capsLock)
            down.insert(xcb_keycode_t(code), flag);
    }
    return down;
}

// The server's state is read now, while events from before the reading may still be on
// their way to the main thread: only a difference that outlasts them is real.
void X11Input::checkKeys() {
    if (taps_.empty())
        return;
    const auto down = serverModifiers();
    if (!down || *down == downModifiers_) {
        keysSuspect_ = false;
        return;
    }
    // The first mismatch only raises the suspicion and starts the short confirmation timer. If
    // queued events have brought the tracked keys into line by the next call, the comparison above
    // clears it; otherwise the server's state is adopted.
    if (!keysSuspect_) {
        keysSuspect_ = true;
        keyConfirm_.start();
        return;
    }
    keysSuspect_ = false;
    adoptKeys(*down);
}

void X11Input::adoptKeys(const QHash<xcb_keycode_t, quint64>& down) {
    const quint64 before = trackedFlags();
    downModifiers_ = down;
    pollKeys();
    // The keys may differ while the flags do not, as when one Shift is held in place of the other.
    // The taps see flags only, so they are not told.
    if (trackedFlags() == before)
        return;
    // No one key changed: the state was read again. A double-tap in progress is broken
    // by it, which is right, since its events were not all seen.
    InputEvent e = makeEvent(InputEvent::Type::flagsChanged, lastTime_, {});
    e.keyCode = -1;
    auto pointer = SNAGWISE_XCB_REPLY(c_.get(), query_pointer, xcb_query_pointer(c_.get(), c_.root()));
    if (pointer)
        e.location = c_.toPoints(QPoint(pointer->root_x, pointer->root_y));
    deliver(e);
}

void X11Input::pollKeys() {
    // Only a modifier believed to be down can be stuck by a missed release, so the timer rests
    // when none is held or no tap is installed.
    const bool wanted = !taps_.empty() && !downModifiers_.isEmpty();
    // Starting a running QTimer again would restart its interval, and frequent key events could
    // then put the check off again and again.
    if (wanted && !keyPoll_.isActive())
        keyPoll_.start();
    else if (!wanted)
        keyPoll_.stop();
}

// Returns 0 when input cannot be watched. The first tap starts the selection and the grab.
GlobalInput::Id X11Input::install(quint64 mask, Callback callback) {
    if (!available() || c_.broken())
        return 0;
    if (taps_.empty())
        startTapping();
    const Id id = nextTap_++;
    taps_[id] = Tap{mask, std::move(callback)};
    // Needed again after startTapping, whose own call ran while taps_ was still empty and so could
    // not start the timer for modifiers already held.
    pollKeys();
    return id;
}

void X11Input::enable(Id) {} // X11 never turns the tap off

void X11Input::remove(Id tap) {
    // An unknown id erases nothing and so stops nothing.
    if (taps_.erase(tap) && taps_.empty())
        stopTapping();
}

// Asks the server directly instead of using the tracked keys, so it also works with no tap
// installed. A failed query counts as no flags.
quint64 X11Input::currentFlags() const {
    auto pointer = SNAGWISE_XCB_REPLY(c_.get(), query_pointer, xcb_query_pointer(c_.get(), c_.root()));
    if (!pointer)
        return 0;
    return c_.flagsOf(pointer->mask) | ((pointer->mask & XCB_MOD_MASK_LOCK) ? keycodes::capsLock : 0);
}

// ---- hot keys

void X11Input::installHandler(PressHandler handler) {
    hotKeyHandler_ = std::move(handler);
}

// Grabs the key with its modifiers and returns a reference for unregisterKey, or 0 if the key is
// unknown or a grab fails.
HotKeys::Ref X11Input::registerKey(quint32 keyCode, quint32 carbonModifiers, HotKeyID id) {
    const keycodes::Entry* entry = keycodes::byKeyCode(quint16(keyCode));
    if (!entry || c_.broken())
        return 0;
    xcb_keycode_t code = c_.keycode(entry->keysym);
    if (code == 0)
        code = xcb_keycode_t(entry->scanCode);
    if (code == 0)
        return 0;
    const quint16 state = c_.stateOfCarbon(carbonModifiers);
    // The grab matches the exact modifier state, so Caps Lock and Num Lock get their own.
    const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, c_.numLockMask(),
                             quint16(XCB_MOD_MASK_LOCK | c_.numLockMask())};
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_grab_key_checked(c_.get(), 1, c_.root(), quint16(state | locks[i]), code,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool taken = false;
    // Every cookie is checked, even after a failure, so that no error is left waiting on the
    // connection.
    for (auto cookie : cookies) {
        if (Error error = c_.check(cookie))
            taken = true;
    }
    if (taken) {
        // The key is registered with all four states or with none, so the grabs that did succeed
        // are given back.
        for (quint16 lock : locks)
            xcb_ungrab_key(c_.get(), code, c_.root(), quint16(state | lock));
        c_.flush();
        logLine(QStringLiteral("hot key not available, another program holds it: key code %1, modifiers 0x%2")
                    .arg(keyCode)
                    .arg(carbonModifiers, 0, 16));
        return 0;
    }
    const Ref ref = nextHotKey_++;
    hotKeys_[ref] = HotKey{code, state, id};
    return ref;
}

void X11Input::unregisterKey(Ref ref) {
    auto it = hotKeys_.find(ref);
    if (it == hotKeys_.end())
        return;
    // Copied before the erase, which invalidates the iterator; the key code and state are still
    // needed to undo the grabs.
    const HotKey key = it->second;
    hotKeys_.erase(it);
    const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, c_.numLockMask(),
                             quint16(XCB_MOD_MASK_LOCK | c_.numLockMask())};
    for (quint16 lock : locks)
        xcb_ungrab_key(c_.get(), key.keycode, c_.root(), quint16(key.state | lock));
    c_.flush();
}

// Auto-repeat sends further presses of a held key: with detectable repeat alone, without
// it each after a release that carries the press's own time.
bool X11Input::repeated(xcb_keycode_t code, quint32 time) const {
    auto it = grabbedKeys_.constFind(code);
    if (it == grabbedKeys_.constEnd())
        return false;
    // Without a recorded release, a press soon after the last one is a repeat. handleHotKey renews
    // pressedAt at each press, so this holds for as long as the key is down. After a longer gap it
    // counts as a new press.
    if (!it->releasedAt)
        return time - it->pressedAt < repeatGapMs;
    // A release at 5300 followed by a press at 5300 is a repeat; a press at 5400 is a new one. The
    // unsigned subtraction stays right when the server time wraps.
    return time - *it->releasedAt <= 1;
}

void X11Input::hotKeyReleased(const xcb_key_release_event_t& release) {
    // The release is noted and not removed, because repeated needs its time to judge the next
    // press.
    if (auto it = grabbedKeys_.find(release.detail); it != grabbedKeys_.end())
        it->releasedAt = release.time;
    // Raw key events may have been held back during the grab.
    checkKeys();
}

void X11Input::handleHotKey(const xcb_key_press_event_t& press) {
    // Must be asked before the insert below, which replaces the history it compares with and
    // clears the release time.
    const bool repeat = repeated(press.detail, press.time);
    grabbedKeys_.insert(press.detail, KeyHistory{press.time, std::nullopt});
    checkKeys();
    if (repeat)
        return; // one press is one action, however long the key is held
    // Leaves the modifiers alone, without the locks and without the button bits above 0xff.
    // Control with Num Lock on Mod2 and the left button down is 0x114, which becomes 0x04 and
    // matches the state registered for Control.
    const quint16 state = press.state & ~quint16(XCB_MOD_MASK_LOCK | c_.numLockMask()) & 0xff;
    for (const auto& [ref, key] : hotKeys_) {
        if (key.keycode == press.detail && key.state == state) {
            if (hotKeyHandler_)
                hotKeyHandler_(key.id);
            // Leaving at once also matters because the handler may register or unregister keys,
            // after which the loop could not go on.
            return;
        }
    }
}

} // namespace platform::x11
