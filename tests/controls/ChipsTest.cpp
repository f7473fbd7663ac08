/*
 * Covers the chips that choose destination apps and the field that copies a command. The chip
 * rules are tested first as plain functions on sets, then through real clicks that write to a
 * counted binding. The copy tests run on the fake platform, whose clock moves only when a test
 * advances it, so the timed check mark needs no waiting.
 */
#include "controls/Chips.h"
#include "controls/Buttons.h"
#include "platform/fake/FakePlatform.h"
#include "support/Input.h"

#include <gtest/gtest.h>

namespace {

using Set = DestinationChips::AppSet;
constexpr AppID K = AppID::kestrel, X = AppID::codex, C = AppID::claude;

TEST(DestinationChips, Rules) {
    struct Case {
        const char* what;
        AppID clicked;
        Set installed, shown, after;
    } cases[] = {
        {"the last shown chip stays on", X, {X}, {X}, {X}},
        {"every member counts, installed or not", X, {X}, {X, C}, {C}},
        {"an uninstalled chip is inert", C, {K, X}, {K}, {K}},
        {"an uninstalled chip in the set is inert too", C, {K, X}, {K, C}, {K, C}},
        {"an off chip turns on", X, {K, X}, {K}, {K, X}},
        {"an on chip turns off", K, {K, X}, {K, X}, {X}},
    };
    // In the second case the set is {X, C} with only X installed. Turning X off is allowed because
    // C still counts as a member, leaving {C}.
    for (const auto& c : cases)
        EXPECT_EQ(DestinationChips::afterClick(c.clicked, c.installed, c.shown), c.after) << c.what;
    // Being in the set is not enough: a chip whose app is not installed shows as off.
    EXPECT_FALSE(DestinationChips::isOn(C, {K, X}, {C}));
    EXPECT_TRUE(DestinationChips::isOn(K, {K, X}, {K}));
}

TEST(DestinationChips, ClicksWriteThroughTheBinding) {
    FakePlatform fake;
    PlatformScope scope(fake);
    int writes = 0;
    Set shown{K, X};
    // Counts writes as well as storing them, so a click that writes back an unchanged set would be
    // noticed.
    Binding<Set> binding{[&] { return shown; }, [&](const Set& s) { shown = s, ++writes; }};
    DestinationChips chips({K, X, C}, {K, X}, binding);
    chips.resize(chips.sizeHint());
    const auto rects = chips.chipRects();
    ASSERT_EQ(rects.size(), 3);
    EXPECT_DOUBLE_EQ(rects[0].height(), 30);
    EXPECT_DOUBLE_EQ(rects[1].left() - rects[0].right(), 6);
    EXPECT_DOUBLE_EQ(chips.chipOpacity(C), 0.45);

    input::click(&chips, rects[2].center()); // not installed
    EXPECT_EQ(writes, 0);
    input::click(&chips, rects[0].center());
    EXPECT_EQ(shown, (Set{X}));
    input::click(&chips, rects[1].center()); // the last one
    EXPECT_EQ(shown, (Set{X}));
    // Three clicks, one write: the first hit an uninstalled app, the second left {X}, and the
    // third would have emptied the set.
    EXPECT_EQ(writes, 1);
}

TEST(CopyCommand, CopiesTheWholeCommandAndShowsTheCheckFor1_5s) {
    FakePlatform fake;
    PlatformScope scope(fake);
    const QString command =
        "claude mcp add --scope user snagwise -- '/very/long/path/to/the/program/snagwise' --channel";
    CopyCommand copy(command);
    copy.resize(220, copy.sizeHint().height());
    copy.show();
    EXPECT_TRUE(copy.shownText().endsWith(QChar(0x2026))); // cut on screen
    // Selecting in the field and copying gives the whole command, not the cut text.
    copy.field()->selectAll();
    EXPECT_EQ(copy.field()->selectedText(), command);
    EXPECT_EQ(copy.button()->toolTip(), "Copy");

    input::click(copy.button());
    EXPECT_EQ(fake.fakePasteboard.plainText(), command);
    EXPECT_TRUE(copy.copied());
    fake.advance(1.0);
    // The second click comes at 1.0 s and does not put off the first reset. The mark is still
    // there at 1.49 s and gone at 1.51 s, though the second click's own reset is due at 2.5 s.
    input::click(copy.button()); // a second click schedules its own reset
    EXPECT_EQ(fake.fakePasteboard.writes, 2);
    fake.advance(0.49);
    EXPECT_TRUE(copy.copied());
    fake.advance(0.02); // 1.5 s after the first click
    EXPECT_FALSE(copy.copied());
}

TEST(CopyCommand, ResetAfterDestructionIsHarmless) {
    FakePlatform fake;
    PlatformScope scope(fake);
    {
        CopyCommand copy("echo hi");
        copy.copy();
    }
    // Runs past the 1.5 s reset after the widget has gone out of scope, so the pending callback
    // must not touch it.
    fake.advance(2);
    EXPECT_EQ(fake.fakePasteboard.plainText(), "echo hi");
}

} // namespace
