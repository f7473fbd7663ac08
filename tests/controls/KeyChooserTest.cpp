/*
 * Tests how a tap key is split into a base key and a side, and how the chooser moves between keys.
 * Each action goes through a stored binding, and the test reads the key back from there. Direct
 * calls cover the transitions, and simulated clicks cover the tiles and the side selector.
 */
#include "controls/KeyChooser.h"
#include "controls/Paint.h"
#include "platform/fake/FakePlatform.h"
#include "style/Theme.h"
#include "support/Input.h"

#include <gtest/gtest.h>

namespace {

using B = KeyChooser::Base;
using S = KeyChooser::Side;

TEST(KeyChooser, SplitAndJoinEveryKey) {
    // Splitting and joining must give back the same key for every case, or opening the chooser on
    // a stored key could change it.
    for (TapKey key : allCases<TapKey>())
        EXPECT_EQ(KeyChooser::make(KeyChooser::baseOf(key), KeyChooser::sideOf(key)), key)
            << rawValue(key).toStdString();
    // Control and Shift have no sided variant, so a requested right side is dropped.
    EXPECT_EQ(KeyChooser::make(B::control, S::right), TapKey::control);
    EXPECT_EQ(KeyChooser::make(B::shift, S::right), TapKey::shift);
}

TEST(KeyChooser, Transitions) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto key = Binding<TapKey>::stored(TapKey::rightOption);
    KeyChooser chooser(key);
    // The steps share one chooser and run in order, each starting from the key the last one left.
    // Right Option to Command keeps the right side, but passing through Control loses it, so the
    // next Command means either side.
    struct Step {
        std::function<void()> act;
        TapKey expect;
        bool sides;
    } steps[] = {
        {[&] { chooser.clickTile(B::command); }, TapKey::rightCommand, true},
        {[&] { chooser.clickTile(B::control); }, TapKey::control, false},
        {[&] { chooser.clickTile(B::command); }, TapKey::command, true},
        {[&] { chooser.chooseSide(S::right); }, TapKey::rightCommand, true},
        {[&] { chooser.chooseSide(S::either); }, TapKey::command, true},
        {[&] { chooser.clickTile(B::shift); }, TapKey::shift, false},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(key(), s.expect) << rawValue(s.expect).toStdString();
        EXPECT_EQ(chooser.sideSelectorShown(), s.sides) << rawValue(s.expect).toStdString();
    }
}

TEST(KeyChooser, ClicksOnTilesAndSegments) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto key = Binding<TapKey>::stored(TapKey::command);
    KeyChooser chooser(key);
    chooser.resize(chooser.sizeHint());
    const auto tiles = KeyChooser::tileRects();
    ASSERT_EQ(tiles.size(), 4) << "Super, Alt, Ctrl, Shift: X11 cannot see fn";
    // Each tile is as wide as its name needs, with 4 on either side, and at least 30 wide.
    for (int i = 0; i < tiles.size(); ++i) {
        // The tile's index is cast to a base, so tiles must stay in the order of the enum.
        const QString name = KeyChooser::glyph(KeyChooser::Base(i));
        EXPECT_DOUBLE_EQ(tiles[i].height(), 30);
        EXPECT_GE(tiles[i].width(), 30);
        EXPECT_GE(tiles[i].width(), kit::textWidth(Theme::font(15, QFont::DemiBold), name) + 8)
            << name.toStdString();
    }
    EXPECT_EQ(KeyChooser::glyph(KeyChooser::Base::command), "Super");
    input::click(chooser.tileRow(), tiles[1].center());
    EXPECT_EQ(key(), TapKey::option);
    auto* sides = chooser.sideSelector();
    sides->resize(sides->sizeHint());
    // Segment 1 is the right side, and choosing it keeps the Option base picked by the tile click
    // before.
    input::click(sides, sides->segmentRects()[1].center());
    EXPECT_EQ(key(), TapKey::rightOption);
}

} // namespace
