#include "support/Input.h"
#include "controls/KeyChooser.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

namespace {

using B = KeyChooser::Base;
using S = KeyChooser::Side;

TEST(KeyChooser, SplitAndJoinEveryKey) {
    for (TapKey key : allCases<TapKey>())
        EXPECT_EQ(KeyChooser::make(KeyChooser::baseOf(key), KeyChooser::sideOf(key)), key) << rawValue(key).toStdString();
    EXPECT_EQ(KeyChooser::make(B::control, S::right), TapKey::control);
    EXPECT_EQ(KeyChooser::make(B::fn, S::right), TapKey::fn);
}

TEST(KeyChooser, Transitions) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto key = Binding<TapKey>::stored(TapKey::rightOption);
    KeyChooser chooser(key);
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
    ASSERT_EQ(tiles.size(), 5);
    EXPECT_EQ(tiles[0].size(), QSizeF(30, 30));
    EXPECT_DOUBLE_EQ(tiles[4].width(), 38); // fn: 4 more on each side
    input::click(chooser.tileRow(), tiles[1].center());
    EXPECT_EQ(key(), TapKey::option);
    auto* sides = chooser.sideSelector();
    sides->resize(sides->sizeHint());
    input::click(sides, sides->segmentRects()[1].center());
    EXPECT_EQ(key(), TapKey::rightOption);
}

} // namespace
