/*
 * Checks that a shortcut is registered for as long as its HotKey object lives, and that a press
 * finds its handler by identifier on a later turn of the main loop. The handler table and the
 * identifier counter are shared between objects, so the tests compare with values read at run time
 * instead of fixed numbers.
 */
#include "session/HotKey.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

const Shortcut startKey{3, 0x1C0000, "F"};  // Ctrl+Alt+Super+F
const Shortcut reviewKey{1, 0x1C0000, "S"}; // Ctrl+Alt+Super+S
// The modifiers written as 0x1C0000 in the shortcuts, in the encoding used for registration:
// 0x1000 + 0x800 + 0x100 = 0x1900.
constexpr quint32 carbonCtrlOptCmd = 0x1000 | 0x800 | 0x100;

class HotKeyTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
    platform::FakeHotKeys& keys = fake.fakeHotKeys;
};

TEST_F(HotKeyTest, RegistersUnderFreshIdentifiersWithOneHandler) {
    auto a = std::make_unique<HotKey>(startKey, [] {});
    auto b = std::make_unique<HotKey>(reviewKey, [] {});
    EXPECT_EQ(b->id(), a->id() + 1);
    EXPECT_EQ(keys.handlersInstalled, 1);
    ASSERT_EQ(keys.registered.size(), 2);
    const auto first = keys.registered.first();
    EXPECT_EQ(first.keyCode, 3u);
    EXPECT_EQ(first.modifiers, carbonCtrlOptCmd);
    EXPECT_EQ(first.id, (platform::HotKeyID{0x504E424B, a->id()})); // "PNBK"

    // Read before the reset, because the object is gone afterwards. Not reusing the number keeps a
    // late press of the old key from reaching a newer handler.
    const quint32 freed = b->id();
    b.reset();
    HotKey c(reviewKey, [] {});
    EXPECT_EQ(c.id(), freed + 1) << "a released identifier is never given out again";
    EXPECT_EQ(keys.handlersInstalled, 1);
}

TEST_F(HotKeyTest, APressRunsItsHandlerOnALaterMainTurn) {
    QStringList ran;
    HotKey start(startKey, [&] { ran << "start"; });
    HotKey review(reviewKey, [&] { ran << "review"; });
    ASSERT_TRUE(keys.press(1, carbonCtrlOptCmd));
    EXPECT_TRUE(ran.isEmpty());
    fake.runUntilIdle();
    EXPECT_EQ(ran, QStringList{"review"});
    keys.press(3, carbonCtrlOptCmd);
    // Two presses before the loop runs give two calls; they are not merged into one.
    keys.press(3, carbonCtrlOptCmd);
    fake.runUntilIdle();
    EXPECT_EQ(ran, (QStringList{"review", "start", "start"}));
}

TEST_F(HotKeyTest, ReleasingUnregistersAndForgetsTheHandler) {
    // The table is static, so only the change in its size is compared.
    const int before = HotKey::handlerCount();
    int ran = 0;
    auto hotKey = std::make_unique<HotKey>(startKey, [&] { ++ran; });
    const auto ref = keys.registered.firstKey();
    const quint32 id = hotKey->id();
    EXPECT_EQ(HotKey::handlerCount(), before + 1);
    hotKey.reset();
    EXPECT_EQ(keys.unregistered, QList<platform::HotKeys::Ref>{ref});
    EXPECT_TRUE(keys.registered.isEmpty());
    EXPECT_EQ(HotKey::handlerCount(), before);

    EXPECT_FALSE(keys.press(3, carbonCtrlOptCmd)) << "the shortcut is no longer grabbed";
    keys.pressID({HotKey::signature, id}); // a press that was already on its way
    keys.pressID({0, 0});                  // an identifier that could not be read
    // Both presses are posted although neither has a handler; they come to nothing only when the
    // turn runs.
    EXPECT_EQ(fake.fakeScheduler.pendingPosts(), 2u);
    fake.runUntilIdle();
    EXPECT_EQ(ran, 0);
}

TEST_F(HotKeyTest, ARefusedRegistrationIsLoggedAndHarmless) {
    keys.refuse = true;
    // Declared outside the inner block, whose end destroys the hot key before the last check.
    int ran = 0;
    {
        HotKey hotKey(startKey, [&] { ++ran; });
        EXPECT_FALSE(hotKey.registered());
        EXPECT_EQ(fake.fakeLog.lines(), QStringList{"Snagwise: hot key not registered: Ctrl+Alt+Super+F"});
        // Delivers the identifier directly, since a refused shortcut cannot be pressed through the
        // fake.
        keys.pressID({HotKey::signature, hotKey.id()});
        fake.runUntilIdle();
        EXPECT_EQ(ran, 1) << "the handler stays in the table";
    }
    EXPECT_TRUE(keys.unregistered.isEmpty()) << "nothing to unregister";
}

} // namespace
