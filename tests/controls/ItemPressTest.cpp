#include "controls/Chips.h"
#include "controls/KeyChooser.h"
#include "controls/Segmented.h"
#include "platform/fake/FakePlatform.h"
#include "support/Input.h"

#include <gtest/gtest.h>

namespace {

// Press over item `from`, release over item `to`.
void pressRelease(QWidget* w, QPointF from, QPointF to) {
    input::mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    input::mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A press on one item let go over another does nothing; a press and release on the same item
// acts on it. The same for the kit's chips, segments and key tiles.
TEST(ItemPress, OnlyTheItemThatTookThePressActs) {
    FakePlatform fake;
    PlatformScope scope(fake);

    auto segment = Binding<int>::stored(0);
    SWSegmented<int> seg({{0, "Double-tap"}, {1, "Shortcut"}, {2, "Both"}}, segment);
    seg.resize(seg.sizeHint());
    const auto segs = seg.segmentRects();
    pressRelease(&seg, segs[1].center(), segs[2].center());
    EXPECT_EQ(segment(), 0);
    pressRelease(&seg, segs[2].center(), segs[2].center());
    EXPECT_EQ(segment(), 2);

    using Set = QSet<AppID>;
    auto shown = Binding<Set>::stored({AppID::kestrel, AppID::codex});
    DestinationChips chips({AppID::kestrel, AppID::codex}, {AppID::kestrel, AppID::codex}, shown);
    chips.resize(chips.sizeHint());
    const auto chipRects = chips.chipRects();
    pressRelease(&chips, chipRects[0].center(), chipRects[1].center());
    EXPECT_EQ(shown(), (Set{AppID::kestrel, AppID::codex}));
    pressRelease(&chips, chipRects[1].center(), chipRects[1].center());
    EXPECT_EQ(shown(), (Set{AppID::kestrel}));

    auto key = Binding<TapKey>::stored(TapKey::command);
    KeyChooser chooser(key);
    chooser.resize(chooser.sizeHint());
    const auto tiles = KeyChooser::tileRects();
    pressRelease(chooser.tileRow(), tiles[1].center(), tiles[2].center());
    EXPECT_EQ(key(), TapKey::command);
    pressRelease(chooser.tileRow(), tiles[2].center(), tiles[2].center());
    EXPECT_EQ(key(), TapKey::control);
}

} // namespace
