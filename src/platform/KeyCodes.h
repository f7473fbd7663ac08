#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>
#include <span>

class QKeyEvent;

// The program keeps the macOS virtual key codes and modifier bits internally and in its
// stored settings. This is the one place that translates between them and what the
// desktop delivers: Qt key events, and X11 key codes and keysyms for the global input and
// hot-key backends.
namespace keycodes {

// Modifier bits of a key event (the program's own, as stored in shortcuts).
constexpr quint64 capsLock = 0x10000;
constexpr quint64 shift = 0x20000;
constexpr quint64 control = 0x40000;
constexpr quint64 option = 0x80000;
constexpr quint64 command = 0x100000;
constexpr quint64 numericPad = 0x200000;
constexpr quint64 function = 0x800000;
// The four modifiers a shortcut may hold; everything else is dropped when recording.
constexpr quint64 shortcutMask = 0x1E0000;

// Key codes the program names directly.
constexpr quint16 returnKey = 36;
constexpr quint16 tab = 48;
constexpr quint16 space = 49;
constexpr quint16 deleteKey = 51;
constexpr quint16 escape = 53;
constexpr quint16 rightCommand = 54;
constexpr quint16 leftCommand = 55;
constexpr quint16 leftShift = 56;
constexpr quint16 capsLockKey = 57;
constexpr quint16 leftOption = 58;
constexpr quint16 leftControl = 59;
constexpr quint16 rightShift = 60;
constexpr quint16 rightOption = 61;
constexpr quint16 rightControl = 62;
constexpr quint16 fn = 63;

// One physical key.
struct Entry {
    quint16 keyCode;        // macOS virtual key code
    int qtKey;              // Qt::Key the key gives on its own (US layout)
    int qtShiftedKey;       // Qt::Key it gives with Shift on a US layout (0: the same)
    quint32 scanCode;       // X11 key code of its position (evdev code + 8); 0: none
    bool keypad;            // a key of the numeric keypad (Qt reports KeypadModifier)
    bool modifier;          // a modifier key (Shift, Control, Option, Command, Caps Lock, fn)
    const char* characters; // what it types without modifiers on a US layout ("" for none)
    quint32 keysym;         // X11 keysym of the key without modifiers (0: none)
};

// The whole table, in key-code order.
std::span<const Entry> table();

// The entry of a macOS key code, or null.
const Entry* byKeyCode(quint16 keyCode);

// The entry whose key gives this X11 keysym without modifiers (AltGr counts as the right
// Option key), or null.
const Entry* byKeysym(quint32 keysym);

// The entry at an X11 key code position (US layout), or null.
const Entry* byScanCode(quint32 scanCode);

// The modifier flag a modifier key sets (shift, control, option, command, caps lock, fn);
// 0 for other keys.
quint64 modifierFlag(quint16 keyCode);

// The program's modifier bits for Qt's modifiers: Meta (the Super key on Linux) is
// command, Alt is option, Control is control, Shift is shift. The keypad modifier maps to
// the numeric-pad bit.
quint64 modifiers(Qt::KeyboardModifiers qtModifiers);

// The entry for a Qt key press. The scan code separates left and right modifier keys and
// finds the key's position when the layout gives no Latin key; keypad keys are told
// apart by the keypad modifier.
const Entry* lookup(int qtKey, Qt::KeyboardModifiers qtModifiers, quint32 nativeScanCode);

// A key press as the program sees it.
struct Press {
    quint16 keyCode = 0;
    quint64 modifiers = 0; // all the program's bits Qt reports (mask before storing)
    QString characters;    // the key's characters ignoring modifiers, as typed
    bool modifierKey = false;
};

// Translates a Qt key event; nothing when the key has no macOS key code.
std::optional<Press> fromKeyEvent(const QKeyEvent& event);

} // namespace keycodes
