/*
 * Qt key events are turned into Mac key codes through one shared table, which can be searched by
 * Qt key, position or code. The tests first check that the table has no duplicates, since a lookup
 * needs one clear answer, then run made-up key presses through fromKeyEvent. The Qt key alone is
 * not always enough: the scan code and the keypad flag settle the ambiguous ones.
 */
#include "platform/KeyCodes.h"

#include <QKeyEvent>
#include <gtest/gtest.h>
#include <set>

namespace {

// A scan code of 0 stands for an unknown position. The text is empty unless given, and no test
// here gives one, so the characters a test expects can't come from the event's text.
QKeyEvent press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 scan = 0,
                const QString& text = {}) {
    return QKeyEvent(QEvent::KeyPress, key, mods, scan, 0, 0, text);
}

TEST(KeyCodes, TableHasOneEntryPerKeyCode) {
    std::set<quint16> seen;
    for (const auto& e : keycodes::table())
        EXPECT_TRUE(seen.insert(e.keyCode).second) << "duplicate key code " << e.keyCode;
    std::set<quint32> scans;
    for (const auto& e : keycodes::table()) {
        // Zero may repeat: it marks an entry without a scan code.
        if (e.scanCode != 0) {
            EXPECT_TRUE(scans.insert(e.scanCode).second) << "duplicate scan code " << e.scanCode;
        }
    }
}

TEST(KeyCodes, MapsQtKeysToMacKeyCodes) {
    // Qt::Key_Less appears twice: scan code 59 makes it the comma key, 43, and 94 the ISO key, 10.
    // Key_5 is 87 with the keypad flag and 23 without. The Cyrillic letter has no entry of its
    // own, so scan code 41 gives it code 3, yet its characters stay Cyrillic. Held modifiers don't
    // change the characters: Shift-1 gives "1", not "!".
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        quint32 scan;
        quint16 code;
        const char* chars;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, 0, 0, "a"},
        {Qt::Key_S, Qt::MetaModifier, 0, 1, "s"},
        {Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, 0, 3, "f"},
        {Qt::Key_Escape, Qt::NoModifier, 0, 53, "\x1b"},
        {Qt::Key_Return, Qt::NoModifier, 0, 36, "\r"},
        {Qt::Key_Space, Qt::NoModifier, 0, 49, " "},
        {Qt::Key_Comma, Qt::MetaModifier, 0, 43, ","},
        {Qt::Key_Exclam, Qt::ShiftModifier, 0, 18, "1"},   // Shift-1 types "!"
        {Qt::Key_Backtab, Qt::ShiftModifier, 0, 48, "\t"}, // Shift-Tab
        {Qt::Key_Less, Qt::ShiftModifier, 59, 43, ","},    // Shift-comma on a US keyboard
        {Qt::Key_Less, Qt::NoModifier, 94, 10, "<"},       // the ISO key
        {Qt::Key_F1, Qt::NoModifier, 0, 122, ""},
        {Qt::Key_F12, Qt::NoModifier, 0, 111, ""},
        {Qt::Key_Left, Qt::NoModifier, 0, 123, ""},
        {Qt::Key_Up, Qt::NoModifier, 0, 126, ""},
        {Qt::Key_Home, Qt::NoModifier, 0, 115, ""},
        {Qt::Key_Delete, Qt::NoModifier, 0, 117, "\x7f"},
        {Qt::Key_Backspace, Qt::NoModifier, 0, 51, "\x7f"},
        {Qt::Key_5, Qt::KeypadModifier, 0, 87, "5"}, // keypad 5, not the 5 key
        {Qt::Key_5, Qt::NoModifier, 0, 23, "5"},
        {Qt::Key_Enter, Qt::KeypadModifier, 0, 76, "\x03"},
        {0x0439, Qt::NoModifier, 41, 3, "\u0439"}, // Cyrillic layout: the F position
    };
    for (const auto& c : cases) {
        auto event = press(c.key, c.mods, c.scan);
        auto p = keycodes::fromKeyEvent(event);
        // The result is empty for an unknown key, so the test stops here before using it.
        ASSERT_TRUE(p) << "key " << c.key;
        EXPECT_EQ(p->keyCode, c.code) << "key " << c.key;
        EXPECT_EQ(p->characters, QString::fromUtf8(c.chars)) << "key " << c.key;
        EXPECT_FALSE(p->modifierKey);
    }
}

TEST(KeyCodes, ModifierKeysAreToldApartByPosition) {
    // Qt reports the same key for left and right Shift, so the side comes from the scan code: 50
    // gives 56 and 62 gives 60. With no scan code, Shift falls back to the left one, 56. The two
    // Super keys already differ in Qt.
    struct Case {
        int key;
        quint32 scan;
        quint16 code;
    } cases[] = {
        {Qt::Key_Shift, 50, 56},    {Qt::Key_Shift, 62, 60},    {Qt::Key_Control, 37, 59},
        {Qt::Key_Control, 105, 62}, {Qt::Key_Alt, 64, 58},      {Qt::Key_Alt, 108, 61},
        {Qt::Key_AltGr, 108, 61},   {Qt::Key_Super_L, 133, 55}, {Qt::Key_Super_R, 134, 54},
        {Qt::Key_Shift, 0, 56},     {Qt::Key_CapsLock, 66, 57},
    };
    for (const auto& c : cases) {
        auto event = press(c.key, Qt::NoModifier, c.scan);
        auto p = keycodes::fromKeyEvent(event);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->keyCode, c.code) << "scan " << c.scan;
        EXPECT_TRUE(p->modifierKey);
    }
}

TEST(KeyCodes, ModifierBits) {
    EXPECT_EQ(keycodes::modifiers(Qt::ShiftModifier), 0x20000u);
    EXPECT_EQ(keycodes::modifiers(Qt::ControlModifier), 0x40000u);
    EXPECT_EQ(keycodes::modifiers(Qt::AltModifier), 0x80000u);
    EXPECT_EQ(keycodes::modifiers(Qt::MetaModifier), 0x100000u);
    const auto all = keycodes::modifiers(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                         Qt::MetaModifier | Qt::KeypadModifier);
    // The four shortcut bits add up to 0x1E0000. The keypad bit must stay outside the mask, or a
    // shortcut pressed with a keypad key would not compare equal to the same modifiers without it.
    EXPECT_EQ(all & keycodes::shortcutMask, 0x1E0000u);
    EXPECT_EQ(all & ~keycodes::shortcutMask, keycodes::numericPad);
}

TEST(KeyCodes, UnknownKeyHasNoCode) {
    // This event has neither a known Qt key nor a scan code to fall back on.
    auto event = press(Qt::Key_LaunchMail);
    EXPECT_FALSE(keycodes::fromKeyEvent(event));
    ASSERT_NE(keycodes::byKeyCode(53), nullptr);
    EXPECT_EQ(keycodes::byKeyCode(53)->qtKey, Qt::Key_Escape);
    // Codes have gaps, so a lookup may return null even between two valid codes.
    EXPECT_EQ(keycodes::byKeyCode(52), nullptr);
}

} // namespace
