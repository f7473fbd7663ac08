/*
 * Tests the layout and painting of settings rows and the colours of status labels. Most row checks
 * ask layoutFor() for rectangles at a given width, which needs no visible window. The divider test
 * also paints the row and reads pixels. Expected heights are derived from the same font metrics
 * the kit offers, so they hold for whatever font is installed.
 */
#include "controls/Rows.h"
#include "controls/Paint.h"
#include "controls/Tiles.h"
#include "platform/fake/FakePlatform.h"
#include "style/Theme.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Draws at one pixel per point on white, so coordinates in the tests are pixel positions. Unlike a
// hint-based render, it takes the widget's current size, so callers must resize first.
QImage paint(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(SWRow, HeightFollowsItsContent) {
    FakePlatform fake;
    PlatformScope scope(fake);
    SWRow plain("Open at login", std::nullopt, false, 0, new RowTile("power", RowTile::Tint::green, 20),
                new QWidget);
    // The tile of 20 with 9 above and below comes to 38, so the row's minimum height of 40
    // decides.
    EXPECT_EQ(plain.heightForWidth(320), 40);

    const QString detail = "A detail long enough to wrap over several lines of the row when it is "
                           "narrow, so the row has to grow to hold it all without cutting anything.";
    SWRow tall("Title", detail, false, 0, nullptr, nullptr);
    // At 220 wide the detail has to wrap, which pushes the row past its minimum height.
    const auto l = tall.layoutFor(220);
    EXPECT_GT(l.detail.height(), 2 * kit::lineHeight(Theme::font(11, QFont::Normal)));
    EXPECT_GT(l.height, 40);
    // The padding stays 9 above the title and 9 below the detail.
    EXPECT_DOUBLE_EQ(l.title.top(), SWRow::padY);
    EXPECT_DOUBLE_EQ(l.height - l.detail.bottom(), SWRow::padY);
    // The layout's height may be a fraction while Qt asks for whole pixels; rounding up keeps the
    // last line from being cut.
    EXPECT_EQ(tall.heightForWidth(220), int(std::ceil(l.height)));
}

TEST(SWRow, ALongTitleWrapsLikeTheDetail) {
    FakePlatform fake;
    PlatformScope scope(fake);
    const QString title = "Allow Snagwise to read the elements of other programs on this desktop";
    SWRow row(title, QString("Needed to point at things."), false, 0, nullptr, nullptr);
    const auto l = row.layoutFor(200);
    const QFont titleFont = Theme::font(13, QFont::Medium);
    // One and a half lines separates one line from two without relying on exact line spacing.
    EXPECT_GT(l.title.height(), 1.5 * kit::lineHeight(titleFont)) << "the title takes more than one line";
    EXPECT_DOUBLE_EQ(l.title.height(), kit::wrappedHeight(titleFont, title, l.title.width(), 0));
    EXPECT_GE(l.detail.top(), l.title.bottom()) << "the detail follows the whole title";
    EXPECT_DOUBLE_EQ(l.height - l.detail.bottom(), SWRow::padY);
}

TEST(SWRow, TrailingSitsAtTheTrailingEdge) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto* trailing = new QWidget;
    trailing->setFixedSize(32, 19);
    SWRow row("Title", std::nullopt, false, 0, nullptr, trailing);
    const auto l = row.layoutFor(300);
    EXPECT_DOUBLE_EQ(l.trailing.right(), 300 - SWRow::padX);
    // The widget is centred in the minimum row height: (40 − 19) / 2 = 10.5.
    EXPECT_DOUBLE_EQ(l.trailing.top(), (40 - 19) / 2.0);
    EXPECT_DOUBLE_EQ(l.title.left(), SWRow::padX);
    // The title's width is what the trailing widget leaves, so the two cannot overlap however long
    // the title is.
    EXPECT_DOUBLE_EQ(l.title.right(), l.trailing.left() - SWRow::spacing);
}

TEST(SWRow, DividerIsDrawnAlongTheTopFromInset) {
    FakePlatform fake;
    PlatformScope scope(fake);
    // With an inset of 44, pixel 45 must be divider and pixel 42 still white; with 0 the line
    // starts at the row's edge. In both cases it runs to the last pixel, 299.
    for (int inset : {0, 44}) {
        SWRow row("Title", std::nullopt, true, inset);
        row.resize(300, row.heightForWidth(300));
        const QImage img = paint(row);
        const QColor divider = Theme::divider();
        EXPECT_EQ(img.pixelColor(inset + 1, 0), divider) << inset;
        EXPECT_EQ(img.pixelColor(299, 0), divider) << inset;
        if (inset > 0) {
            EXPECT_EQ(img.pixelColor(inset - 2, 0), QColor(Qt::white));
        }
        // Never below the row.
        EXPECT_NE(img.pixelColor(inset + 1, row.height() - 1), divider);
    }
    SWRow none("Title", std::nullopt, false, 0);
    none.resize(300, 40);
    EXPECT_EQ(paint(none).pixelColor(10, 0), QColor(Qt::white));
    // The rectangle is empty as well, so the layout agrees with what is painted.
    EXPECT_TRUE(none.layoutFor(300).divider.isEmpty());
}

TEST(StatusLabel, GrowsWithItsTextAndColoursBoth) {
    FakePlatform fake;
    PlatformScope scope(fake);
    StatusLabel shortLabel("OK", true);
    StatusLabel longLabel("Screen Recording is needed for pictures", true);
    // Compares the two labels with a wide margin instead of fixed widths, which would change with
    // the font.
    EXPECT_GT(longLabel.sizeHint().width(), shortLabel.sizeHint().width() + 100);
    EXPECT_EQ(longLabel.color(), Theme::green());
    // The same label is switched, so the colour must follow the current state and not the one
    // given at construction.
    longLabel.setOk(false);
    EXPECT_EQ(longLabel.color(), Theme::accent());
}

} // namespace
