/*
 * Checks how a shortcut becomes a row of key caps, and how caps and tiles look. Labels are
 * compared as lists, sizes as numbers, and the raised cap's lower edge by drawing into an image
 * and reading one pixel. The tests that measure or draw text install the fake platform first.
 */
#include "controls/Tiles.h"
#include "platform/fake/FakePlatform.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(ShortcutCaps, ModifiersInFixedOrderThenTheKey) {
    EXPECT_EQ((Shortcut{3, 0, "F"}.caps()), QStringList{"F"});
    // 0x1E0000 is all four modifier bits together: 0x20000, 0x40000, 0x80000 and 0x100000. The
    // order of the labels is fixed and does not follow the size of the bits.
    EXPECT_EQ((Shortcut{3, 0x1E0000, "F"}.caps()), (QStringList{"Ctrl", "Alt", "Shift", "Super", "F"}));
    EXPECT_EQ((Shortcut{1, 0x100000 | 0x20000, "S"}.caps()), (QStringList{"Shift", "Super", "S"}));
    EXPECT_EQ((Shortcut{36, 0x40000, "↩"}.caps()), (QStringList{"Ctrl", "Return"}))
        << "named by its key code";
    // Caps lock, keypad and function bits add nothing.
    EXPECT_EQ((Shortcut{1, 0x10000 | 0x200000 | 0x800000 | 0x40000, "S"}.caps()), (QStringList{"Ctrl", "S"}));
}

TEST(Cap, HeightIsFixedAndLongTextsWiden) {
    FakePlatform fake;
    PlatformScope scope(fake);
    EXPECT_EQ(Cap::capSize("F", 20), QSizeF(20, 20)); // narrow text: a square cap
    const QSizeF wide = Cap::capSize("Space", 20);
    EXPECT_GT(wide.width(), 20);
    EXPECT_EQ(wide.height(), 20);
    // Two equal texts are two caps.
    EXPECT_DOUBLE_EQ(Caps::capsSize({"F", "F"}, 20).width(), 2 * 20 + Caps::spacing);
    // No caps means no width at all; counting gaps as one less than the caps would give a negative
    // width here.
    EXPECT_EQ(Caps::capsSize({}, 20), QSizeF(0, 0));
}

TEST(Cap, OnlyRaisedHasALowerEdge) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto edgeBelow = [](Cap::Look look) {
        Cap cap("A", look, 20);
        cap.resize(cap.sizeHint().width(), 30); // room under the cap either way
        QImage img(cap.size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        // DrawChildren alone leaves out the window background, so the white fill stays wherever
        // the cap paints nothing.
        cap.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const int below = 25; // the first row under the cap, which spans rows 5 to 24
        // White has a lightness of 255, and the limit of 240 lets a faint blur from the cap's last
        // row pass as no edge.
        return img.pixelColor(cap.width() / 2, below).lightness() < 240; // more than antialiasing
    };
    EXPECT_TRUE(edgeBelow(Cap::Look::raised));
    EXPECT_FALSE(edgeBelow(Cap::Look::soft));
    EXPECT_FALSE(edgeBelow(Cap::Look::onAccent));
}

TEST(Tiles, Colours) {
    EXPECT_EQ(RowTile::colors(RowTile::Tint::orange).first, QColor(255, 122, 61));
    EXPECT_EQ(RowTile::colors(RowTile::Tint::green).second, QColor(46, 158, 79));
    EXPECT_EQ(AppTile::colors(AppID::claude).first, QColor(231, 154, 110));
    EXPECT_EQ(AppTile::letters(AppID::codex), "Cx");
    EXPECT_EQ(AppTile::letterColor(AppID::kestrel), QColor(Qt::white));
}

} // namespace
