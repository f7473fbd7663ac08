#include "core/Icon.h"
#include "support/TempHome.h"

#include <QDir>
#include <QImageReader>
#include <gtest/gtest.h>

TEST(AppIcon, IconsetHasTenFilesAtTheirPixelSizes) {
    TempHome home;
    const QString folder = home.file("out/Snagwise.iconset");
    AppIcon::writeIconset(folder);
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 10);
    const std::pair<const char*, int> expected[] = {{"icon_16x16.png", 16},    {"icon_16x16@2x.png", 32},
                                                    {"icon_32x32.png", 32},    {"icon_32x32@2x.png", 64},
                                                    {"icon_128x128.png", 128}, {"icon_128x128@2x.png", 256},
                                                    {"icon_256x256.png", 256}, {"icon_256x256@2x.png", 512},
                                                    {"icon_512x512.png", 512}, {"icon_512x512@2x.png", 1024}};
    for (const auto& [name, px] : expected) {
        QImageReader r(QDir(folder).filePath(name));
        EXPECT_EQ(r.size(), QSize(px, px)) << name;
    }
}

TEST(AppIcon, UnwritableIconsetFolderFails) {
    TempHome home;
    QFile blocker(home.file("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_ANY_THROW(AppIcon::writeIconset(home.file("file/sub")));
}

TEST(AppIcon, TileCoversOneUnitPerPixelAt1024) {
    const auto img = AppIcon::image(1024);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), QSize(1024, 1024));
    // Inside the tile near its left edge: the opaque red-orange tile.
    const QColor inside = img->pixelColor(110, 300);
    EXPECT_EQ(inside.alpha(), 255);
    EXPECT_GT(inside.red(), 220);
    EXPECT_LT(inside.blue(), 80);
    // Outside the tile, above it: only the faint shadow at most.
    EXPECT_LT(img->pixelColor(512, 60).alpha(), 40);
    // The middle of the bubble is its light fill or the dark marks, never the tile.
    const QColor middle = img->pixelColor(300, 512);
    EXPECT_GT(middle.green(), 200);
    EXPECT_FALSE(AppIcon::image(0));
}

TEST(AppIcon, MenuBarGlyphIsBlackArtWithTheMarksCutOut) {
    const QImage g = AppIcon::menuBar(4.0); // 72 x 72 pixels
    EXPECT_EQ(g.size(), QSize(72, 72));
    EXPECT_DOUBLE_EQ(g.devicePixelRatio(), 4.0);
    // Map icon space to glyph pixels the way the glyph is drawn.
    QTransform t;
    t.translate(36, 38);
    t.rotate(-8);
    t.scale(72.0 / 680, 72.0 / 680);
    t.translate(-512, -520);
    auto alphaAt = [&](double x, double y) {
        const QPointF p = t.map(QPointF(x, y));
        return qAlpha(g.pixel(int(p.x()), int(p.y())));
    };
    EXPECT_EQ(alphaAt(250, 482), 255) << "the bubble body is solid";
    EXPECT_EQ(alphaAt(200, 250), 0) << "outside the bubble is clear";
    // Some pixels well inside the bubble's outline are cut out by the marks.
    const QPainterPath bubble = AppIcon::bubble();
    int cut = 0;
    for (int y = 300; y < 660; y += 6)
        for (int x = 300; x < 720; x += 6)
            if (bubble.contains(QPointF(x, y)) && alphaAt(x, y) == 0)
                ++cut;
    EXPECT_GT(cut, 40);
    // The bubble nearly fills the width: 664 of 680 units.
    EXPECT_NEAR(bubble.boundingRect().width(), 664, 0.5);
}
