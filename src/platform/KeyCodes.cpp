/*
 * Translates keys between the program's key codes and what Qt and X11 report, using one constant
 * table with a row per physical key. The simple lookups search a single column and return a
 * pointer to the row, or null. lookup combines Qt key, modifiers and scan code, trying the most
 * specific match first, and fromKeyEvent builds a Press from the row it finds. Nothing here
 * changes at run time, so the row pointers stay valid for the life of the process.
 */
#include "platform/KeyCodes.h"

#include <QKeyEvent>
#include <algorithm>
#include <array>

namespace keycodes {
namespace {

using namespace Qt;

// Key code, Qt key, Qt key with Shift (US), X11 key code, keypad, modifier, characters,
// X11 keysym of the unshifted key.
constexpr Entry kTable[] = {
    {0, Key_A, 0, 38, false, false, "a", 0x61},
    {1, Key_S, 0, 39, false, false, "s", 0x73},
    {2, Key_D, 0, 40, false, false, "d", 0x64},
    {3, Key_F, 0, 41, false, false, "f", 0x66},
    {4, Key_H, 0, 43, false, false, "h", 0x68},
    {5, Key_G, 0, 42, false, false, "g", 0x67},
    {6, Key_Z, 0, 52, false, false, "z", 0x7a},
    {7, Key_X, 0, 53, false, false, "x", 0x78},
    {8, Key_C, 0, 54, false, false, "c", 0x63},
    {9, Key_V, 0, 55, false, false, "v", 0x76},
    {10, Key_Less, Key_Greater, 94, false, false, "<", 0x3c}, // the extra key of ISO keyboards
    {11, Key_B, 0, 56, false, false, "b", 0x62},
    {12, Key_Q, 0, 24, false, false, "q", 0x71},
    {13, Key_W, 0, 25, false, false, "w", 0x77},
    {14, Key_E, 0, 26, false, false, "e", 0x65},
    {15, Key_R, 0, 27, false, false, "r", 0x72},
    {16, Key_Y, 0, 29, false, false, "y", 0x79},
    {17, Key_T, 0, 28, false, false, "t", 0x74},
    {18, Key_1, Key_Exclam, 10, false, false, "1", 0x31},
    {19, Key_2, Key_At, 11, false, false, "2", 0x32},
    {20, Key_3, Key_NumberSign, 12, false, false, "3", 0x33},
    {21, Key_4, Key_Dollar, 13, false, false, "4", 0x34},
    {22, Key_6, Key_AsciiCircum, 15, false, false, "6", 0x36},
    {23, Key_5, Key_Percent, 14, false, false, "5", 0x35},
    {24, Key_Equal, Key_Plus, 21, false, false, "=", 0x3d},
    {25, Key_9, Key_ParenLeft, 18, false, false, "9", 0x39},
    {26, Key_7, Key_Ampersand, 16, false, false, "7", 0x37},
    {27, Key_Minus, Key_Underscore, 20, false, false, "-", 0x2d},
    {28, Key_8, Key_Asterisk, 17, false, false, "8", 0x38},
    {29, Key_0, Key_ParenRight, 19, false, false, "0", 0x30},
    {30, Key_BracketRight, Key_BraceRight, 35, false, false, "]", 0x5d},
    {31, Key_O, 0, 32, false, false, "o", 0x6f},
    {32, Key_U, 0, 30, false, false, "u", 0x75},
    {33, Key_BracketLeft, Key_BraceLeft, 34, false, false, "[", 0x5b},
    {34, Key_I, 0, 31, false, false, "i", 0x69},
    {35, Key_P, 0, 33, false, false, "p", 0x70},
    {36, Key_Return, 0, 36, false, false, "\r", 0xff0d},
    {37, Key_L, 0, 46, false, false, "l", 0x6c},
    {38, Key_J, 0, 44, false, false, "j", 0x6a},
    {39, Key_Apostrophe, Key_QuoteDbl, 48, false, false, "'", 0x27},
    {40, Key_K, 0, 45, false, false, "k", 0x6b},
    {41, Key_Semicolon, Key_Colon, 47, false, false, ";", 0x3b},
    {42, Key_Backslash, Key_Bar, 51, false, false, "\\", 0x5c},
    {43, Key_Comma, Key_Less, 59, false, false, ",", 0x2c},
    {44, Key_Slash, Key_Question, 61, false, false, "/", 0x2f},
    {45, Key_N, 0, 57, false, false, "n", 0x6e},
    {46, Key_M, 0, 58, false, false, "m", 0x6d},
    {47, Key_Period, Key_Greater, 60, false, false, ".", 0x2e},
    {48, Key_Tab, Key_Backtab, 23, false, false, "\t", 0xff09},
    {49, Key_Space, 0, 65, false, false, " ", 0x20},
    {50, Key_QuoteLeft, Key_AsciiTilde, 49, false, false, "`", 0x60},
    {51, Key_Backspace, 0, 22, false, false, "\x7f", 0xff08},
    {53, Key_Escape, 0, 9, false, false, "\x1b", 0xff1b},
    {54, Key_Super_R, 0, 134, false, true, "", 0xffec},
    {55, Key_Super_L, Key_Meta, 133, false, true, "", 0xffeb},
    {56, Key_Shift, 0, 50, false, true, "", 0xffe1},
    {57, Key_CapsLock, 0, 66, false, true, "", 0xffe5},
    {58, Key_Alt, 0, 64, false, true, "", 0xffe9},
    {59, Key_Control, 0, 37, false, true, "", 0xffe3},
    {60, Key_Shift, 0, 62, false, true, "", 0xffe2},
    {61, Key_AltGr, Key_Alt, 108, false, true, "", 0xffea},
    {62, Key_Control, 0, 105, false, true, "", 0xffe4},
    {63, 0, 0, 0, false, true, "", 0}, // fn: no X11 equivalent, never pressed here
    {64, Key_F17, 0, 195, false, false, "", 0xffce},
    {65, Key_Period, 0, 91, true, false, ".", 0xffae},
    {67, Key_Asterisk, 0, 63, true, false, "*", 0xffaa},
    {69, Key_Plus, 0, 86, true, false, "+", 0xffab},
    {71, Key_NumLock, Key_Clear, 77, true, false, "", 0xff7f},
    {72, Key_VolumeUp, 0, 123, false, false, "", 0x1008ff13},
    {73, Key_VolumeDown, 0, 122, false, false, "", 0x1008ff11},
    {74, Key_VolumeMute, 0, 121, false, false, "", 0x1008ff12},
    {75, Key_Slash, 0, 106, true, false, "/", 0xffaf},
    {76, Key_Enter, 0, 104, true, false, "\x03", 0xff8d},
    {78, Key_Minus, 0, 82, true, false, "-", 0xffad},
    {79, Key_F18, 0, 196, false, false, "", 0xffcf},
    {80, Key_F19, 0, 197, false, false, "", 0xffd0},
    {81, Key_Equal, 0, 125, true, false, "=", 0xffbd},
    {82, Key_0, 0, 90, true, false, "0", 0xffb0},
    {83, Key_1, 0, 87, true, false, "1", 0xffb1},
    {84, Key_2, 0, 88, true, false, "2", 0xffb2},
    {85, Key_3, 0, 89, true, false, "3", 0xffb3},
    {86, Key_4, 0, 83, true, false, "4", 0xffb4},
    {87, Key_5, 0, 84, true, false, "5", 0xffb5},
    {88, Key_6, 0, 85, true, false, "6", 0xffb6},
    {89, Key_7, 0, 79, true, false, "7", 0xffb7},
    {90, Key_F20, 0, 198, false, false, "", 0xffd1},
    {91, Key_8, 0, 80, true, false, "8", 0xffb8},
    {92, Key_9, 0, 81, true, false, "9", 0xffb9},
    {96, Key_F5, 0, 71, false, false, "", 0xffc2},
    {97, Key_F6, 0, 72, false, false, "", 0xffc3},
    {98, Key_F7, 0, 73, false, false, "", 0xffc4},
    {99, Key_F3, 0, 69, false, false, "", 0xffc0},
    {100, Key_F8, 0, 74, false, false, "", 0xffc5},
    {101, Key_F9, 0, 75, false, false, "", 0xffc6},
    {103, Key_F11, 0, 95, false, false, "", 0xffc8},
    {105, Key_F13, 0, 191, false, false, "", 0xffca},
    {106, Key_F16, 0, 194, false, false, "", 0xffcd},
    {107, Key_F14, 0, 192, false, false, "", 0xffcb},
    {109, Key_F10, 0, 76, false, false, "", 0xffc7},
    {111, Key_F12, 0, 96, false, false, "", 0xffc9},
    {113, Key_F15, 0, 193, false, false, "", 0xffcc},
    {114, Key_Insert, Key_Help, 118, false, false, "", 0xff63}, // Help sits where PC keyboards have Insert
    {115, Key_Home, 0, 110, false, false, "", 0xff50},
    {116, Key_PageUp, 0, 112, false, false, "", 0xff55},
    {117, Key_Delete, 0, 119, false, false, "\x7f", 0xffff},
    {118, Key_F4, 0, 70, false, false, "", 0xffc1},
    {119, Key_End, 0, 115, false, false, "", 0xff57},
    {120, Key_F2, 0, 68, false, false, "", 0xffbf},
    {121, Key_PageDown, 0, 117, false, false, "", 0xff56},
    {122, Key_F1, 0, 67, false, false, "", 0xffbe},
    {123, Key_Left, 0, 113, false, false, "", 0xff51},
    {124, Key_Right, 0, 114, false, false, "", 0xff53},
    {125, Key_Down, 0, 116, false, false, "", 0xff54},
    {126, Key_Up, 0, 111, false, false, "", 0xff52},
};

// Returns the first match in table order, and some searches depend on that order. Key_Shift is in
// the rows of key codes 56 and 60, so a search by Qt key alone gives 56, the left one.
template <class Pred> const Entry* find(Pred pred) {
    auto it = std::find_if(std::begin(kTable), std::end(kTable), pred);
    return it == std::end(kTable) ? nullptr : it;
}

// A Qt key of 0 must not match: 0 in the shifted column means there is no separate shifted key,
// and the fn row has 0 as its Qt key too. Without the test an unknown key would match the very
// first row.
bool matchesKey(const Entry& e, int qtKey) {
    return qtKey != 0 && (e.qtKey == qtKey || e.qtShiftedKey == qtKey);
}

} // namespace

std::span<const Entry> table() {
    return kTable;
}

const Entry* byKeyCode(quint16 keyCode) {
    return find([&](const Entry& e) { return e.keyCode == keyCode; });
}

// Only unshifted symbols are in the table, so the keysym of "1" (0x31) finds key code 18 while
// that of "!" (0x21) finds nothing. Letters are the exception, being folded to lower case: 0x41
// becomes 0x61 and finds key code 0.
const Entry* byKeysym(quint32 keysym) {
    constexpr quint32 isoLevel3Shift = 0xfe03; // AltGr on most European layouts
    // The table lists the right Option key under 0xffea only, so this second keysym for the same
    // key is translated before the search.
    if (keysym == isoLevel3Shift)
        return byKeyCode(rightOption);
    // Letters arrive upper-case when a layout lists the shifted symbol first.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    // The fn row has keysym 0 for "none"; without this test an absent keysym would be reported as
    // fn.
    if (keysym == 0)
        return nullptr;
    return find([&](const Entry& e) { return e.keysym == keysym; });
}

// As with keysyms, 0 means no position and is the value in the fn row, so it must not reach the
// search.
const Entry* byScanCode(quint32 scanCode) {
    if (scanCode == 0)
        return nullptr;
    return find([&](const Entry& e) { return e.scanCode == scanCode; });
}

// Both sides of a modifier give the same bit: key codes 56 and 60 both return 0x20000. The side
// can be told only from the key code, not from the flags.
quint64 modifierFlag(quint16 keyCode) {
    switch (keyCode) {
    case leftShift:
    case rightShift:
        return shift;
    case leftControl:
    case rightControl:
        return control;
    case leftOption:
    case rightOption:
        return option;
    case leftCommand:
    case rightCommand:
        return command;
    case capsLockKey:
        return capsLock;
    case fn:
        return function;
    default:
        return 0;
    }
}

// Qt's modifier set has no bit for Caps Lock or fn, so capsLock and function are never in the
// result. Control with Shift gives 0x40000 | 0x20000 = 0x60000. The numeric-pad bit 0x200000 lies
// outside shortcutMask, so masking with that removes it.
quint64 modifiers(Qt::KeyboardModifiers m) {
    quint64 bits = 0;
    if (m & Qt::ShiftModifier)
        bits |= shift;
    if (m & Qt::ControlModifier)
        bits |= control;
    if (m & Qt::AltModifier)
        bits |= option;
    if (m & Qt::MetaModifier)
        bits |= command;
    if (m & Qt::KeypadModifier)
        bits |= numericPad;
    return bits;
}

// The order of the searches matters, since each is looser than the one before: modifier position,
// then position and Qt key together, then Qt key within the keypad or outside it, and last the
// position alone. The result is null only when all of them fail.
const Entry* lookup(int qtKey, Qt::KeyboardModifiers m, quint32 scanCode) {
    // Left and right modifier keys share one Qt key; only their position tells them apart.
    if (scanCode != 0) {
        // The Qt key is ignored here: scan code 62 gives key code 60 whatever key is reported with
        // it. This has to come before the searches by Qt key, which would give the left Shift for
        // either side.
        if (const Entry* e = find([&](const Entry& e) { return e.modifier && e.scanCode == scanCode; }))
            return e;
    }
    // The key at the reported position, when it gives this Qt key (Shift-comma is "<" on
    // a US keyboard, while ISO keyboards have a key of their own for it).
    if (scanCode != 0) {
        // Key_Less with scan code 59 gives the comma key, key code 43, and with scan code 94 the
        // ISO key, key code 10. Without a scan code the search further down meets key code 10
        // first and returns that.
        if (const Entry* e =
                find([&](const Entry& e) { return e.scanCode == scanCode && matchesKey(e, qtKey); }))
            return e;
    }
    const bool keypad = m & Qt::KeypadModifier;
    if (keypad) {
        // With the keypad modifier Key_5 gives key code 87 instead of 23, the digit row. A keypad
        // key that reports Key_Home has no keypad row with that Qt key and goes on to the next
        // search, which gives the ordinary Home key, 115.
        if (const Entry* e = find([&](const Entry& e) { return e.keypad && matchesKey(e, qtKey); }))
            return e;
    }
    if (const Entry* e = find([&](const Entry& e) { return !e.keypad && matchesKey(e, qtKey); }))
        return e;
    // Reached when only a keypad row has this Qt key but the keypad modifier was not reported, as
    // for Key_Enter, which is found at key code 76.
    if (const Entry* e = find([&](const Entry& e) { return e.keypad && matchesKey(e, qtKey); }))
        return e;
    // A layout without Latin letters: fall back to the key's position.
    return byScanCode(scanCode);
}

// Combines the row lookup finds with the event's own key: the key code comes from the row, while
// the characters may come from the layout.
std::optional<Press> fromKeyEvent(const QKeyEvent& event) {
    const int key = event.key();
    const Entry* e = lookup(key, event.modifiers(), event.nativeScanCode());
    if (!e)
        return std::nullopt;
    Press press;
    press.keyCode = e->keyCode;
    press.modifiers = modifiers(event.modifiers());
    press.modifierKey = e->modifier;
    // What the key types without modifiers: a letter or other printable key as the layout
    // names it; a shifted symbol as its unshifted key; otherwise the table's characters.
    const bool printable = key >= 0x20 && key < 0x01000000 && key != Qt::Key_Space;
    // A full code point rather than a 16-bit unit, so that fromUcs4 can turn one above 0xFFFF into
    // a surrogate pair.
    const char32_t ch = char32_t(key);
    // The layout's own character is used when the key is the row's unshifted key, or when the row
    // was found by position alone: key 0x0424 at scan code 38 gives key code 0 with the Cyrillic
    // letter in lower case. When only the shifted column matches, the table's text is used, so
    // Shift with 1 (Key_Exclam) gives "1". Keypad keys always use the table.
    if (printable && !e->keypad && (e->qtKey == key || !matchesKey(*e, key)))
        press.characters = QString::fromUcs4(&ch, 1).toLower();
    else
        press.characters = QString::fromUtf8(e->characters);
    return press;
}

} // namespace keycodes
