/*
 * Opens the program's own link to the X server and answers lookups over it: atoms, key codes,
 * modifier masks and window properties. The constructor selects the screen and reads the keyboard,
 * so the masks are set before a caller gets the object. Key lookups use that snapshot until
 * refreshKeyboard() replaces it, while atoms are asked for once and cached. The lock covers the
 * cache and the key symbols, and is not held while atom() or refreshKeyboard() waits for its
 * reply.
 */
#include "platform/x11/XcbConnection.h"

#include "platform/GlobalInput.h"
#include "platform/KeyCodes.h"

#include <cstring>

namespace platform::x11 {

std::unique_ptr<Connection> Connection::open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // must still be released with xcb_disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(c, screen));
}

Connection::Connection(xcb_connection_t* c, int screenNumber) : c_(c), screenNumber_(screenNumber) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // The number comes from the display name: ":0.1" gives 1, hence one step from the first
    // screen.
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    screen_ = it.data;
    root_ = screen_ ? screen_->root : 0;
    refreshKeyboard();
}

Connection::~Connection() {
    // Freed before the connection closes, because the symbol table still refers to it.
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    xcb_disconnect(c_);
}

xcb_atom_t Connection::atom(const char* name) const {
    const QByteArray key(name);
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& [n, a] : atoms_) {
            if (n == key)
                return a;
        }
    }
    // Asked without the lock, so two threads may intern the same name at once; both get the same
    // atom, and a later lookup stops at the first copy. The 0 makes the server create a name it
    // does not know yet.
    auto reply =
        SNAGWISE_XCB_REPLY(c_, intern_atom, xcb_intern_atom(c_, 0, quint16(key.size()), key.constData()));
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // A failure is not cached, so the next call asks again.
    if (a != XCB_ATOM_NONE) {
        std::lock_guard<std::mutex> hold(lock_);
        atoms_.emplace_back(key, a);
    }
    return a;
}

void Connection::refreshKeyboard() {
    xcb_key_symbols_t* fresh = xcb_key_symbols_alloc(c_);
    quint16 alt = 0, super = 0, numLock = 0;
    // The key table must contain each code passed here, since its entry is dereferenced directly.
    auto symOf = [](quint16 keyCode) { return keycodes::byKeyCode(keyCode)->keysym; };
    const quint32 altL = symOf(keycodes::leftOption), altR = symOf(keycodes::rightOption);
    const quint32 superL = symOf(keycodes::leftCommand), superR = symOf(keycodes::rightCommand);
    const quint32 numLockSym = symOf(71); // Num Lock sits where Mac keypads have Clear
    auto map = SNAGWISE_XCB_REPLY(c_, get_modifier_mapping, xcb_get_modifier_mapping(c_));
    if (map && fresh) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int perMod = map->keycodes_per_modifier;
        // The reply is eight rows of perMod key codes, in the order Shift, Lock, Control, Mod1 to
        // Mod5. With perMod 4, the second key of Mod4 (row 6) is at index 25 and sets bit 64. A
        // code of 0 is an unused slot.
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < perMod; ++i) {
                const xcb_keycode_t code = codes[mod * perMod + i];
                if (code == 0)
                    continue;
                // The wanted keysym may sit in a shifted or second-group column, not just the
                // first.
                for (int col = 0; col < 4; ++col) {
                    const quint32 sym = xcb_key_symbols_get_keysym(fresh, code, col);
                    const quint16 bit = quint16(1u << mod);
                    if (sym == altL || sym == altR)
                        alt |= bit;
                    else if (sym == superL || sym == superR)
                        super |= bit;
                    else if (sym == numLockSym)
                        numLock |= bit;
                }
            }
        }
    }
    // The new table and masks are worked out first and swapped in under the lock, so keysym() and
    // keycode() never see a freed table.
    std::lock_guard<std::mutex> hold(lock_);
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    symbols_ = fresh;
    // Shift, Lock and Control are fixed by the protocol; the others only by custom.
    const quint16 fixed = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL;
    // The fixed bits are 1, 2 and 4. Alt found on Mod1 gives 8 and is kept; found only on Control
    // it gives 4, nothing remains, and Mod1 is assumed.
    altMask_ = (alt & ~fixed) ? quint16(alt & ~fixed) : quint16(XCB_MOD_MASK_1);
    // Bits already taken by Alt are removed: with Alt at 8, a Super of 72 becomes 64.
    superMask_ = (super & ~fixed & ~altMask_) ? quint16(super & ~fixed & ~altMask_) : quint16(XCB_MOD_MASK_4);
    numLockMask_ = (numLock & ~fixed) ? quint16(numLock & ~fixed) : quint16(XCB_MOD_MASK_2);
}

quint32 Connection::keysym(xcb_keycode_t code) const {
    std::lock_guard<std::mutex> hold(lock_);
    return symbols_ ? xcb_key_symbols_get_keysym(symbols_, code, 0) : 0;
}

xcb_keycode_t Connection::keycode(quint32 sym) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (!symbols_ || sym == 0)
        return 0;
    // xcb allocates the list of codes and leaves it to the caller to free, which the holder does.
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols_, sym));
    return codes ? codes.get()[0] : 0;
}

quint64 Connection::flagsOf(quint16 state) const {
    quint64 flags = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        flags |= InputEvent::shift;
    if (state & XCB_MOD_MASK_CONTROL)
        flags |= InputEvent::control;
    // The mask can have several bits; one of them is enough. Lock and Num Lock produce no flag.
    if (state & altMask_)
        flags |= InputEvent::option;
    if (state & superMask_)
        flags |= InputEvent::command;
    return flags;
}

// Command with shift, 0x300, becomes the Super mask plus 1, so 65 when Super is Mod4. Other bits
// are ignored.
quint16 Connection::stateOfCarbon(quint32 carbon) const {
    quint16 state = 0;
    if (carbon & 0x100)
        state |= superMask_;
    if (carbon & 0x200)
        state |= XCB_MOD_MASK_SHIFT;
    if (carbon & 0x800)
        state |= altMask_;
    if (carbon & 0x1000)
        state |= XCB_MOD_MASK_CONTROL;
    return state;
}

std::optional<QByteArray> Connection::property(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type,
                                               quint32 maxLongs) const {
    if (prop == XCB_ATOM_NONE)
        return std::nullopt;
    // maxLongs counts 4-byte units, so the default reads at most 4096 bytes and a longer value is
    // cut. If the property has another type than asked for, the server sends its real type with no
    // bytes, and the result is an empty array, not none.
    auto reply =
        SNAGWISE_XCB_REPLY(c_, get_property, xcb_get_property(c_, 0, window, prop, type, 0, maxLongs));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

std::optional<QString> Connection::textProperty(xcb_window_t window, const char* name) const {
    const xcb_atom_t prop = atom(name);
    auto reply = SNAGWISE_XCB_REPLY(
        c_, get_property, xcb_get_property(c_, 0, window, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->type == atom("UTF8_STRING"))
        return QString::fromUtf8(data, length);
    // STRING properties are Latin-1 by convention; other 8-bit types are read the same way.
    return QString::fromLatin1(data, length);
}

} // namespace platform::x11
