/*
 * Modifier bits and key codes become the names shown to the user, joined into shortcut texts such
 * as "Ctrl+Alt+Super+F". The order of the modifiers is fixed, whichever way the bits were
 * combined. Keys with a special name are named by code, others by the characters they type.
 */
#include "platform/KeyNames.h"
#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

using namespace keynames;

TEST(KeyNames, ModifiersInTheDesktopsOrder) {
    using namespace keycodes;
    EXPECT_EQ(modifier(control), "Ctrl");
    EXPECT_EQ(modifier(option), "Alt");
    EXPECT_EQ(modifier(shift), "Shift");
    EXPECT_EQ(modifier(command), "Super");
    EXPECT_EQ(modifier(option, Side::right), "Right Alt");
    EXPECT_EQ(modifier(control, Side::left), "Left Ctrl");
    EXPECT_EQ(modifier(capsLock), "") << "not a modifier a shortcut may hold";
    // Whatever order the bits are set in, the names come Ctrl, Alt, Shift, Super.
    EXPECT_EQ(modifiers(command | shift | option | control), (QStringList{"Ctrl", "Alt", "Shift", "Super"}));
    // Bits that are not shortcut modifiers are skipped, leaving no empty names in the list.
    EXPECT_EQ(modifiers(capsLock | numericPad | function), QStringList{});
}

TEST(KeyNames, ShortcutTextCapsAndHints) {
    using namespace keycodes;
    EXPECT_EQ(shortcut(control | option | command, "F"), "Ctrl+Alt+Super+F");
    EXPECT_EQ(shortcut(0, "F5"), "F5");
    EXPECT_EQ(caps(control | option | command, "F"), (QStringList{"Ctrl", "Alt", "Super", "F"}));
    // Shortcuts inside the app are joined with a space, not with a plus sign as in shortcut().
    EXPECT_EQ(inApp("↩"), "Ctrl ↩");
    EXPECT_EQ(inApp("Z"), "Ctrl Z");
    EXPECT_EQ(paste(true), "Ctrl+Shift+V");
    EXPECT_EQ(paste(false), "Ctrl+V");
}

TEST(KeyNames, KeysAreNamedAsTheDesktopWritesThem) {
    // Typed characters are put in upper case and win over the position: code 0 with "ä" gives "Ä".
    // A code with neither a special name nor characters gives "?" rather than an empty label.
    const std::tuple<quint32, const char*, const char*> cases[] = {
        {keycodes::returnKey, "\r", "Return"},
        {keycodes::space, " ", "Space"},
        {keycodes::escape, "\x1b", "Esc"},
        {keycodes::tab, "\t", "Tab"},
        {keycodes::deleteKey, "", "Backspace"},
        {122, "", "F1"},
        {111, "", "F12"},
        {123, "", "Left"},
        {121, "", "Page Down"},
        {3, "f", "F"},
        {0, "ä", "Ä"},
        {50, "", "?"},
    };
    for (const auto& [code, chars, name] : cases)
        EXPECT_EQ(key(code, QString::fromUtf8(chars)), QString::fromUtf8(name)) << code;
    EXPECT_FALSE(special(3).has_value()) << "a letter is named by what it types";
}
