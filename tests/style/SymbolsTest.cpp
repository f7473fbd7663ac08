/*
 * Checks the symbol set from outside, through the names it knows, the room a symbol takes and the
 * pixels it leaves in an image or on a painter's canvas. The pixel checks go through inkOf(),
 * which boils an image down to a count of covered pixels and a verdict on their colour, so amounts
 * and tints are compared and no reference pictures are needed. The tests share no state and can
 * run in any order.
 */
#include "style/Symbols.h"

#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Pixels with any coverage, and whether all of them carry `colour`.
struct Ink {
    int count = 0;
    // Stays true when no pixel is covered, so it means something only together with a count above
    // zero.
    bool allOf = true;
};

Ink inkOf(const QImage& image, const QColor& colour) {
    Ink ink;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Pixels under half coverage are skipped because premultiplied storage rounds their
            // colour too coarsely. At alpha 128 one stored step is worth about 255 / 128 = 2
            // levels, which is the tolerance used below.
            if (c.alpha() < 128)
                continue;
            ++ink.count;
            if (std::abs(c.red() - colour.red()) > 2 || std::abs(c.green() - colour.green()) > 2 ||
                std::abs(c.blue() - colour.blue()) > 2)
                ink.allOf = false;
        }
    return ink;
}

} // namespace

TEST(Symbols, EveryNameTheViewsUseIsKnown) {
    const char* used[] = {"accessibility",
                          "arrow.clockwise",
                          "arrow.down.circle",
                          "checkmark",
                          "chevron.down",
                          "chevron.left",
                          "chevron.right",
                          "chevron.up.chevron.down",
                          "command",
                          "cursorarrow",
                          "doc.on.doc",
                          "folder",
                          "folder.badge.plus",
                          "gearshape",
                          "gearshape.fill",
                          "info.circle",
                          "keyboard",
                          "list.bullet",
                          "lock.fill",
                          "magnifyingglass",
                          "paperplane.fill",
                          "play.fill",
                          "plus",
                          "rectangle.dashed.badge.record",
                          "stop.fill",
                          "terminal",
                          "trash",
                          "xmark"};
    // EXPECT lets the loop go on after a failure, so one run names all the unknown symbols.
    for (const char* name : used)
        EXPECT_TRUE(Symbols::isKnown(QLatin1String(name))) << name;
}

TEST(Symbols, EveryKnownSymbolDrawsTintedInk) {
    // Three clearly different channels, so swapped red and blue or a plain black symbol would fail
    // the tint check.
    const QColor colour(240, 83, 45);
    for (const QString& name : Symbols::known()) {
        SCOPED_TRACE(name.toStdString());
        // A symbol not drawn in code has to come from an icon file that is really there.
        if (!Symbols::isDrawn(name)) {
            EXPECT_TRUE(Symbols::iconName(name).endsWith(QLatin1String("-symbolic")));
            EXPECT_TRUE(QFileInfo::exists(Symbols::iconFile(name)));
        }
        EXPECT_EQ(Symbols::size(name, 12), QSizeF(Symbols::boxSide(12), Symbols::boxSide(12)));
        const QImage img = Symbols::image(name, 16, colour, 2.0);
        // The pixel checks below need an image, so a null one ends the whole test here.
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), qRound(Symbols::boxSide(16) * 2));
        const Ink ink = inkOf(img, colour);
        // This lower bound also keeps the tint check from passing on an empty image.
        EXPECT_GT(ink.count, 20);
        EXPECT_TRUE(ink.allOf);
        // Not a filled square either.
        EXPECT_LT(ink.count, img.width() * img.height() * 9 / 10);
    }
}

TEST(Symbols, UnknownNameDrawsNothingAndTakesNoRoom) {
    const QString name = QStringLiteral("no.such.symbol");
    EXPECT_FALSE(Symbols::isKnown(name));
    EXPECT_TRUE(Symbols::size(name, 12).isEmpty());
    EXPECT_TRUE(Symbols::image(name, 12, Qt::black).isNull());
    // Starting fully transparent means that whatever inkOf() counts was put there by paint().
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    EXPECT_FALSE(Symbols::paint(p, name, QRectF(0, 0, 20, 20), 12, Qt::black));
    p.end();
    EXPECT_EQ(inkOf(canvas, Qt::black).count, 0);
}

// Symbol, size and scale stay fixed, so the covered area can grow only through the weight. The
// comparisons are strict: two weights drawn alike would fail.
TEST(Symbols, HeavierWeightDrawsThickerStrokes) {
    const auto area = [](QFont::Weight w) {
        return inkOf(Symbols::image(QStringLiteral("chevron.up.chevron.down"), 16, Qt::black, 2.0, w),
                     Qt::black)
            .count;
    };
    EXPECT_GT(area(QFont::Bold), area(QFont::Normal));
    EXPECT_GT(area(QFont::Black), area(QFont::Bold));
}
