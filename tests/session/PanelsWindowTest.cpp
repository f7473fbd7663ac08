#include "platform/fake/FakePlatform.h"
#include "session/Coords.h"
#include "session/FloatingPanel.h"
#include "session/PanelsTestSupport.h"
#include "style/Shadow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class PanelsWindow : public ::testing::Test {
protected:
    QuietWindows quiet;
    FakePlatform fake;
    PlatformScope scope{fake};
    FloatingPanel panel{26};

    void SetUp() override {
        panel.setFrame(QRectF(100, 500, 300, 200), true); // top-left on screen: (100, 200)
        panel.orderFrontRegardless();
    }
    // A mouse event at a point of the window, as the window system delivers it.
    void mouse(QEvent::Type type, QPoint window, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF global = panel.mapToGlobal(QPointF(window));
        QMouseEvent event(type, QPointF(window), global, button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QApplication::sendEvent(panel.windowHandle(), &event);
    }
};

} // namespace

TEST_F(PanelsWindow, FrameIsTheShellInBottomLeftSpaceWithRoomForTheShadow) {
    const int m = FloatingPanel::shadowMargin;
    EXPECT_EQ(panel.geometry(), QRect(100 - m, 200 - m, 300 + 2 * m, 200 + 2 * m));
    EXPECT_EQ(panel.shell()->geometry(), QRect(m, m, 300, 200));
    EXPECT_EQ(panel.frame(), QRectF(100, 500, 300, 200));
    EXPECT_EQ(panel.backingAligned(QRectF(10.4, 20.6, 30.2, 40.3)), QRectF(10, 21, 31, 40));
}

TEST_F(PanelsWindow, DragAreaWalkSkipsHiddenViews) {
    auto* content = new QWidget(panel.shell());
    auto* visibleArea = new WindowDragArea(content);
    visibleArea->setGeometry(0, 0, 300, 30);
    auto* hiddenArea = new WindowDragArea(content);
    hiddenArea->setGeometry(0, 100, 300, 30);
    hiddenArea->hide();
    auto* hiddenBox = new QWidget(content);
    hiddenBox->setGeometry(0, 150, 300, 50);
    auto* insideHidden = new WindowDragArea(hiddenBox);
    insideHidden->setGeometry(0, 0, 300, 50);
    hiddenBox->hide();
    auto* button = new QWidget(content); // whatever lies over a drag area does not matter
    button->setGeometry(10, 5, 40, 20);
    content->setGeometry(panel.shell()->rect());
    // Views added to a shown window start hidden until shown.
    for (QWidget* w : {content, static_cast<QWidget*>(visibleArea), button})
        w->show();

    const int m = FloatingPanel::shadowMargin;
    struct Row {
        QPoint point; // window coordinates
        bool drags;
    } rows[] = {
        {{m + 150, m + 10}, true},   {{m + 20, m + 10}, true},   {{m + 150, m + 110}, false},
        {{m + 150, m + 170}, false}, {{m + 150, m + 60}, false}, {{5, 5}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FloatingPanel::dragArea(&panel, row.point), row.drags)
            << row.point.x() << "," << row.point.y();

    // A press on the visible area moves the window with the pointer.
    const QRectF before = panel.frame();
    mouse(QEvent::MouseButtonPress, {m + 150, m + 10});
    mouse(QEvent::MouseMove, {m + 180, m + 50});
    mouse(QEvent::MouseButtonRelease, {m + 180, m + 50});
    EXPECT_EQ(panel.frame(), before.translated(30, -40)); // down on screen is down in y-up space
    // A press on the hidden area does nothing.
    mouse(QEvent::MouseButtonPress, {m + 150, m + 110});
    mouse(QEvent::MouseMove, {m + 250, m + 150});
    mouse(QEvent::MouseButtonRelease, {m + 250, m + 150});
    EXPECT_EQ(panel.frame(), before.translated(30, -40));
}

TEST_F(PanelsWindow, FocusTriesOnceMoreWhenNotKey) {
    int moves = 0;
    QObject::connect(&panel, &FloatingPanel::moved, [&] { ++moves; });
    panel.focus();
    // The window system has not answered yet: after 0.08 s the program activates itself.
    fake.advance(0.07);
    EXPECT_EQ(fake.fakeWorkspace.selfActivations, 0);
    const bool keyAlready = panel.isActiveWindow();
    fake.advance(0.02);
    EXPECT_EQ(fake.fakeWorkspace.selfActivations, keyAlready ? 0 : 1);

    // A key window is left alone.
    QApplication::processEvents();
    if (panel.isActiveWindow()) {
        panel.focus();
        fake.advance(0.1);
        EXPECT_EQ(fake.fakeWorkspace.selfActivations, keyAlready ? 0 : 1);
    }
    // A panel gone before the retry is not touched.
    auto* gone = new FloatingPanel(28);
    gone->orderFrontRegardless();
    gone->focus();
    delete gone;
    fake.advance(0.1);
    EXPECT_EQ(moves, 0);
}

// The window system reports each position the panel asked for, sometimes after the panel
// has asked for the next ones (a motion's frames, a drag's steps) or out of order. Those
// reports leave the frame where the panel put it; a position the panel never asked for
// is a move of the window and becomes the frame.
TEST_F(PanelsWindow, LateReportsOfOwnMovesLeaveTheFrame) {
    const int m = FloatingPanel::shadowMargin;
    // Window positions (top-left on screen, with the shadow's room) of frames it asks for.
    auto windowAt = [m](const QRectF& frame) {
        return Coords::appKit(frame).topLeft().toPoint() - QPoint(m, m);
    };
    const QRectF first(100, 500, 300, 200), step(130, 460, 280, 180), rest(160, 420, 300, 200);
    // The window system's report of the window at a position, as the toolkit hears it.
    auto report = [&](QPoint at) {
        panel.windowHandle()->setPosition(at);
        QApplication::processEvents();
    };
    int moves = 0;
    QObject::connect(&panel, &FloatingPanel::moved, [&] { ++moves; });

    struct Case {
        const char* what;
        bool hiddenAtRest; // the motion ended with the panel ordered out
        std::vector<QRectF> reported;
    };
    const Case cases[] = {
        {"late, in order", false, {first, step}},
        {"out of order", false, {step, first, step}},
        {"after the panel was ordered out", true, {step}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel.setFrame(first, true);
        panel.orderFrontRegardless();
        panel.setFrame(step, false);
        if (c.hiddenAtRest)
            panel.orderOut();
        panel.setFrame(rest, true);
        moves = 0;
        for (const QRectF& stale : c.reported) {
            report(windowAt(stale));
            EXPECT_EQ(panel.frame(), rest);
        }
        EXPECT_EQ(moves, 0);
        EXPECT_EQ(panel.geometry().topLeft(), windowAt(rest))
            << "the toolkit is told the window's place again";
        panel.orderFrontRegardless();
        EXPECT_EQ(panel.frame(), rest);
    }

    // A place the panel never asked for: the user or the window manager moved it.
    moves = 0;
    report(windowAt(rest) + QPoint(40, 25));
    EXPECT_EQ(panel.frame(), rest.translated(40, -25));
    EXPECT_EQ(moves, 1);

    // A position asked for long ago is no longer the panel's own.
    panel.setFrame(first, true);
    panel.setFrame(rest, true);
    fake.advance(5);
    report(windowAt(first));
    EXPECT_EQ(panel.frame(), first);
}

// With a compositor the shell's rounded corners show the window's own shadow, as it is
// around the rest of the shell, for a panel large beside its corners and for one so small
// that its corners meet.
TEST_F(PanelsWindow, RoundedCornersShowTheShadowUnderThem) {
    panel.shell()->setCornerRadius(14);
    for (const QSizeF size : {QSizeF(300, 200), QSizeF(20, 16)}) {
        SCOPED_TRACE(size.width());
        panel.setFrame(QRectF(QPointF(100, 500), size), true);
        const QImage image = panel.grab().toImage();
        const QImage& shadow = panel.shadowImage();
        ASSERT_FALSE(shadow.isNull());
        const QRect shell = panel.shell()->geometry();
        const QPainterPath outline = panel.shell()->outline().translated(shell.topLeft());
        int cut = 0, shaded = 0;
        for (int y = shell.top(); y <= shell.bottom(); ++y)
            for (int x = shell.left(); x <= shell.right(); ++x) {
                // Pixels wholly outside the outline: the cut.
                if (outline.intersects(QRectF(x, y, 1, 1)))
                    continue;
                ++cut;
                if (qAlpha(shadow.pixel(x, y)) > 0)
                    ++shaded;
                ASSERT_EQ(image.pixel(x, y), shadow.pixel(x, y)) << x << ", " << y;
            }
        EXPECT_GT(cut, 8);
        EXPECT_GT(shaded, 0);
    }
}

// The window's shadow, kept for the shell's size and radius, is the shell's soft shadow
// laid in the room around it: copied from the shadow's picture, it shows what drawing
// that picture into the room shows, for a dot, a pill, a card and sizes off the grid.
TEST_F(PanelsWindow, TheKeptShadowIsTheShadowDrawnInTheRoom) {
    const int m = FloatingPanel::shadowMargin;
    ASSERT_EQ(panel.margin(), m);
    const struct {
        QSizeF size;
        double radius;
    } cases[] = {{{4, 4}, 2},      {{150, 36}, 18},  {{340, 180}, 14},
                 {{44, 38}, 16.5}, {{341, 173}, 16}, {{90, 20}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " r=" << c.radius);
        panel.shell()->setCornerRadius(c.radius);
        panel.setFrame(QRectF(QPointF(100, 500), c.size), true);
        panel.grab(); // painted: the shadow is kept as the window draws it
        const QImage& kept = panel.shadowImage();
        QImage drawn(c.size.toSize() + QSize(2 * m, 2 * m), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            QColor tint(Qt::black);
            tint.setAlphaF(0.2);
            paintRoundedShadow(p, QRectF(QPointF(m, m), c.size), c.radius, tint, 14, QPointF(0, 4));
        }
        ASSERT_EQ(kept.size(), drawn.size());
        EXPECT_EQ(kept.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);
    }
}

// The shadow under a shell's opaque surface is never seen: around the shell the window
// shows the shadow's every pixel, and every pixel wholly inside the shell's outline is
// opaque, for a card, a pill, a tall panel and sizes off the grid.
TEST_F(PanelsWindow, AroundTheShellTheShadowShowsAndUnderItNothingShowsThrough) {
    const struct {
        QSizeF size;
        double radius;
    } cases[] = {{{340, 180}, 14}, {{150, 36}, 18}, {{360, 795}, 14}, {{341, 173}, 16}, {{90, 20}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " r=" << c.radius);
        panel.shell()->setCornerRadius(c.radius);
        panel.setFrame(QRectF(QPointF(100, 300), c.size), true);
        const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shadow = panel.shadowImage();
        const QPoint origin = panel.shadowOrigin();
        const QRect shell = panel.shell()->geometry();
        const QPainterPath outline = panel.shell()->outline().translated(shell.topLeft());
        int around = 0, under = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (!shell.contains(x, y)) {
                    ++around;
                    ASSERT_EQ(image.pixel(x, y), shadow.pixel(x - origin.x(), y - origin.y()))
                        << x << ", " << y;
                } else if (outline.contains(QRectF(x, y, 1, 1))) {
                    ++under;
                    ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << ", " << y;
                }
            }
        EXPECT_GT(around, 0);
        EXPECT_GT(under, 0);
    }
}

namespace {

struct PiecesCase {
    QSize size;
    double radius;
    QPoint shadowAt; // the shadow picture's place, shell coordinates
};

// Draws the shell's surface, and its edge over content, whole through the paths and from
// kept pictures, and expects the two to agree to a step of rounding on every pixel.
void expectPicturesShowWhatTheWholePathsShow(const PiecesCase& c) {
    SCOPED_TRACE(
        QStringLiteral("%1x%2 r=%3").arg(c.size.width()).arg(c.size.height()).arg(c.radius).toStdString());
    // Content under the edge: a different colour on every pixel, so a piece off by a
    // pixel, missing or cut wrongly shows.
    QImage content(c.size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < c.size.height(); ++y)
        for (int x = 0; x < c.size.width(); ++x)
            content.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    // A shadow of its own under the shell, some of it under every corner.
    QImage shadow(c.size + QSize(60, 60), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.fillRect(shadow.rect().adjusted(8, 12, -8, -4), QColor(0, 0, 0, 60));
    }
    QImage pictures[2][2];
    for (const bool pieced : {false, true}) {
        QImage surface(c.size, QImage::Format_ARGB32_Premultiplied);
        surface.fill(Qt::transparent);
        {
            QPainter p(&surface);
            ShellView::paintSurface(p, c.size, c.radius, QColor(255, 252, 248), pieced);
        }
        QImage edge = content.copy();
        {
            QPainter p(&edge);
            ShellView::paintEdge(p, c.size, c.radius, shadow, c.shadowAt, pieced);
        }
        pictures[pieced][0] = surface;
        pictures[pieced][1] = edge;
    }
    for (int layer = 0; layer < 2; ++layer) {
        const QImage &whole = pictures[0][layer], &pieced = pictures[1][layer];
        int worst = 0;
        QPoint at;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                const QRgb a = whole.pixel(x, y), b = pieced.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                if (d > worst) {
                    worst = d;
                    at = QPoint(x, y);
                }
            }
        EXPECT_LE(worst, 1) << (layer ? "edge" : "surface") << " differs most at " << at.x() << "," << at.y();
    }
}

} // namespace

// A shell long enough for a straight run between its corners along an axis is drawn from
// kept pictures of its corners and edges; what it shows is what drawing its paths whole
// shows: the surface, and above content the corners' cut, the window's shadow under them
// and the border.
TEST(ShellPieces, ShowWhatTheWholePathsShow) {
    const PiecesCase cases[] = {
        {{340, 200}, 14, {-20, -20}},
        {{341, 173}, 16, {-20, -20}},
        {{360, 795}, 16, {-20, -20}}, // the review panel: runs longer than any drawn before
        {{96, 48}, 14, {-20, -20}},
        {{44, 38}, 16.5, {-35, -12}},
        {{300, 90}, 0, {-20, -20}},
        // Corners that meet across one axis: a pill, and one standing upright.
        {{212, 36}, 18, {-20, -20}},
        {{212, 37}, 30, {-20, -20}},
        {{40, 150}, 20, {-20, -20}},
    };
    for (const PiecesCase& c : cases) {
        ASSERT_TRUE(ShellView::piecesFit(c.size, c.radius, 1));
        expectPicturesShowWhatTheWholePathsShow(c);
    }
    // A shell whose corners meet along both axes, or drawn at 2x, is drawn whole.
    EXPECT_FALSE(ShellView::piecesFit(QSize(30, 30), 14, 1));
    EXPECT_FALSE(ShellView::piecesFit(QSize(340, 200), 14, 2));
}

// An edge that keeps what it drew under its corners from frame to frame draws, on every
// frame, what an edge drawing afresh does: the same shadow again, a shadow that changed
// under one corner only, one that moved, another radius and another size.
TEST(ShellPieces, CornersKeptFromFrameToFrameShowTheShadowOfTheFrame) {
    auto shadowOf = [](QSize size, int tint) {
        QImage shadow(size + QSize(60, 60), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter p(&shadow);
        p.fillRect(shadow.rect().adjusted(8, 12, -8, -4), QColor(0, 0, 0, 60));
        p.fillRect(QRect(0, 0, 40, 40), QColor(0, 0, 0, tint)); // under the top-left corner
        return shadow;
    };
    struct Frame {
        QSize size;
        double radius;
        QPoint shadowAt;
        int tint;
    };
    const Frame frames[] = {
        {{340, 200}, 14, {-20, -20}, 0},  {{340, 200}, 14, {-20, -20}, 0},  {{340, 200}, 14, {-20, -20}, 90},
        {{360, 210}, 14, {-20, -20}, 90}, {{360, 210}, 14, {-21, -19}, 90}, {{360, 210}, 16, {-21, -19}, 90},
        {{96, 48}, 14, {-20, -20}, 0},
    };
    ShellView::CornerShadows kept;
    int step = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(step++);
        ASSERT_TRUE(ShellView::piecesFit(f.size, f.radius, 1));
        const QImage shadow = shadowOf(f.size, f.tint);
        QImage afresh(f.size, QImage::Format_ARGB32_Premultiplied), again(afresh.size(), afresh.format());
        afresh.fill(QColor(40, 120, 200));
        again.fill(QColor(40, 120, 200));
        {
            QPainter p(&afresh);
            ShellView::paintEdge(p, f.size, f.radius, shadow, f.shadowAt, true);
        }
        {
            QPainter p(&again);
            ShellView::paintEdge(p, f.size, f.radius, shadow, f.shadowAt, true, &kept);
        }
        EXPECT_EQ(again, afresh);
    }
}

// The small shells a panel grows from its dot through, too small for pieces, are drawn
// from a kept picture of the whole shell, which shows what the paths show; a kept picture
// of one size or radius never stands in for another's. Larger ones, and any at 2x, are
// drawn whole.
TEST(ShellPieces, SmallShellsKeptWholeShowWhatTheWholePathsShow) {
    const PiecesCase cases[] = {
        {{4, 4}, 2, {-20, -20}},      {{12, 11}, 5.5, {-20, -16}}, {{12, 12}, 6, {-20, -20}},
        {{22, 21}, 10.5, {-20, -20}}, {{30, 30}, 14, {-21, -17}},  {{33, 29}, 14.5, {-20, -20}},
        {{32, 32}, 16, {-20, -20}},   {{3, 3}, 0, {-20, -20}},
    };
    // Twice over, the second time from what the first kept.
    for (int round = 0; round < 2; ++round)
        for (const PiecesCase& c : cases) {
            ASSERT_TRUE(ShellView::keptWhole(c.size, c.radius, 1))
                << c.size.width() << "x" << c.size.height();
            ASSERT_TRUE(ShellView::fromPictures(c.size, c.radius, 1));
            expectPicturesShowWhatTheWholePathsShow(c);
        }
    EXPECT_FALSE(ShellView::keptWhole(QSize(30, 30), 14, 2));
    EXPECT_FALSE(ShellView::keptWhole(QSize(340, 200), 14, 1)); // pieced instead
    EXPECT_TRUE(ShellView::fromPictures(QSize(340, 200), 14, 1));
    EXPECT_FALSE(ShellView::keptWhole(QSize(150, 150), 100, 1)); // too large to keep whole
    EXPECT_FALSE(ShellView::fromPictures(QSize(150, 150), 100, 1));
}

// The window's shape for a rounded shell: row by row, each row inset by the rounding at
// its height, the same area however the rows are laid out.
TEST(ShellPieces, RoundedShapeKeepsEachRowOfTheOutline) {
    // Each row on its own, united: the plain way to the same area.
    auto byRows = [](const QRect& rect, double radius) {
        radius = std::min({radius, rect.width() / 2.0, rect.height() / 2.0});
        QRegion region;
        for (int y = 0; y < rect.height(); ++y) {
            const int row = std::min(y, rect.height() - 1 - y);
            const double dy = radius - (row + 0.5);
            const int in =
                dy <= 0 ? 0 : int(std::round(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy))));
            if (rect.width() - 2 * in > 0)
                region += QRect(rect.left() + in, rect.top() + y, rect.width() - 2 * in, 1);
        }
        return region;
    };
    const struct {
        QRect rect;
        double radius;
    } cases[] = {{{20, 30, 340, 200}, 14}, {{0, 0, 212, 36}, 18},  {{5, 7, 40, 150}, 20},
                 {{0, 0, 31, 29}, 16},     {{3, 3, 100, 60}, 0.3}, {{0, 0, 4, 4}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.width());
        const QRegion shape = Surfaces::rounded(c.rect, c.radius);
        EXPECT_TRUE((shape ^ byRows(c.rect, c.radius)).isEmpty());
        EXPECT_EQ(shape.boundingRect(), c.rect);
    }
}
