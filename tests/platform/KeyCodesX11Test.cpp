#include "platform/KeyCodes.h"

#include <gtest/gtest.h>
#include <set>

// The X11 column of the key-code table: what the global input and hot keys rely on.
TEST(KeyCodesX11, KeysymsAreUniqueAndLeadBackToTheirKey) {
    std::set<quint32> seen;
    for (const auto& e : keycodes::table()) {
        if (e.keysym == 0)
            continue;
        EXPECT_TRUE(seen.insert(e.keysym).second) << "duplicate keysym for key code " << e.keyCode;
        ASSERT_NE(keycodes::byKeysym(e.keysym), nullptr);
        EXPECT_EQ(keycodes::byKeysym(e.keysym)->keyCode, e.keyCode);
    }
}

TEST(KeyCodesX11, MapsKeysymsAndModifierKeys) {
    struct Case {
        quint32 keysym;
        int keyCode; // -1: none
        quint64 flag;
    } cases[] = {
        {0x66, 3, 0},                     // f
        {0x46, 3, 0},                     // F, as layouts that list the capital first give it
        {0xff1b, 53, 0},                  // Escape
        {0xffeb, 55, keycodes::command},  // Super_L
        {0xffec, 54, keycodes::command},  // Super_R
        {0xffe9, 58, keycodes::option},   // Alt_L
        {0xfe03, 61, keycodes::option},   // ISO_Level3_Shift (AltGr)
        {0xffe3, 59, keycodes::control},  // Control_L
        {0xffe2, 60, keycodes::shift},    // Shift_R
        {0xffe5, 57, keycodes::capsLock}, // Caps_Lock
        {0xffb5, 87, 0},                  // KP_5
        {0xffbe, 122, 0},                 // F1
        {0x1008ff12, 74, 0},              // XF86AudioMute
        {0, -1, 0},
        {0x12345, -1, 0},
    };
    for (const auto& c : cases) {
        const keycodes::Entry* e = keycodes::byKeysym(c.keysym);
        if (c.keyCode < 0) {
            EXPECT_EQ(e, nullptr) << std::hex << c.keysym;
            continue;
        }
        ASSERT_NE(e, nullptr) << std::hex << c.keysym;
        EXPECT_EQ(e->keyCode, c.keyCode) << std::hex << c.keysym;
        EXPECT_EQ(keycodes::modifierFlag(e->keyCode), c.flag) << std::hex << c.keysym;
    }
    // A key the layout gives no known keysym is found by its position.
    ASSERT_NE(keycodes::byScanCode(41), nullptr);
    EXPECT_EQ(keycodes::byScanCode(41)->keyCode, 3);
    EXPECT_EQ(keycodes::byScanCode(0), nullptr);
}
