#include "platform/fake/FakePlatform.h"
#include "session/Motion.h"
#include "session/Overlay.h"
#include "session/PanelsTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class Overlay : public ::testing::Test {
protected:
    QuietWindows quiet;
    FakePlatform fake;
    PlatformScope scope{fake};
    OverlayManager overlay;

    static AXLevel element(QRectF frame, QString role = "AXButton") {
        AXLevel l;
        l.frame = frame;
        l.role = std::move(role);
        l.name = QStringLiteral("Send");
        l.selector = QStringLiteral("#send.primary");
        return l;
    }
    OverlayState hovering(QRectF frame) {
        OverlayState s;
        s.holding = true;
        s.hover = element(frame);
        s.hoverSteps = 3;
        return s;
    }
};

const QRectF button(100, 100, 80, 30);
const QRectF other(300, 200, 160, 60);

} // namespace

TEST_F(Overlay, HighlightShrinksInThenHolds) {
    overlay.setState(hovering(button));
    ASSERT_TRUE(overlay.hoverMove());
    EXPECT_EQ(*overlay.shownHover(), button.adjusted(-6, -6, 6, 6));
    EXPECT_DOUBLE_EQ(overlay.hoverAlpha(), 0);
    EXPECT_DOUBLE_EQ(overlay.hoverMove()->duration, 0.14);
    EXPECT_TRUE(overlay.ticking());
    const double started = overlay.hoverMove()->start;

    fake.advance(0.07);
    overlay.setState(hovering(button)); // the same target again changes nothing
    EXPECT_DOUBLE_EQ(overlay.hoverMove()->start, started);
    EXPECT_GT(overlay.hoverAlpha(), 0.85); // ease-out: most of the way at half time
    EXPECT_LT(overlay.hoverAlpha(), 1);

    fake.advance(0.08);
    EXPECT_FALSE(overlay.hoverMove());
    EXPECT_EQ(*overlay.shownHover(), button);
    EXPECT_DOUBLE_EQ(overlay.hoverAlpha(), 1);
    EXPECT_FALSE(overlay.ticking()); // no timer once nothing moves
}

TEST_F(Overlay, MovingDuringTheAppearStartsFromWhatIsDrawn) {
    overlay.setState(hovering(button));
    fake.advance(0.07);
    const QRectF drawn = *overlay.shownHover();
    const double alpha = overlay.hoverAlpha();
    overlay.setState(hovering(other));
    ASSERT_TRUE(overlay.hoverMove());
    EXPECT_EQ(overlay.hoverMove()->from, drawn);
    EXPECT_EQ(overlay.hoverMove()->to, other);
    EXPECT_DOUBLE_EQ(overlay.hoverMove()->fromAlpha, alpha);
    EXPECT_DOUBLE_EQ(overlay.hoverMove()->duration, 0.18);
    fake.advance(0.17);
    EXPECT_TRUE(overlay.hoverMove());
    fake.advance(0.02);
    EXPECT_EQ(*overlay.shownHover(), other);
    EXPECT_FALSE(overlay.ticking());
}

TEST_F(Overlay, DragHidesTheHighlightAndAClosedBoxFades) {
    overlay.setState(hovering(button));
    fake.advance(0.2);
    OverlayState dragging = hovering(button);
    dragging.drag = QRectF(50, 50, 200, 100);
    overlay.setState(dragging);
    EXPECT_FALSE(overlay.shownHover());
    EXPECT_FALSE(overlay.hoverMove());

    OverlayState pending;
    pending.pending = QRectF(50, 50, 200, 100);
    pending.nextNumber = 4;
    overlay.setState(pending);
    EXPECT_FALSE(overlay.fading());

    overlay.setState(OverlayState{}); // the card was saved
    ASSERT_TRUE(overlay.fading());
    EXPECT_EQ(overlay.fading()->rect, QRectF(50, 50, 200, 100));
    EXPECT_EQ(overlay.fading()->number, 4);
    EXPECT_TRUE(overlay.ticking());
    fake.advance(0.075);
    ASSERT_TRUE(overlay.fading());
    EXPECT_NEAR(overlay.fading()->alpha, 0.5, 0.06);
    fake.advance(0.09);
    EXPECT_FALSE(overlay.fading());
    EXPECT_FALSE(overlay.ticking());

    // A new drag during a fade removes the fading box at once.
    overlay.setState(pending);
    overlay.setState(OverlayState{});
    fake.advance(0.05);
    OverlayState again;
    again.drag = QRectF(0, 0, 10, 10);
    overlay.setState(again);
    EXPECT_FALSE(overlay.fading());
}

TEST_F(Overlay, ReducedMotionJumpsAndSkipsTheFade) {
    fake.fakeWorkspace.reduceMotionOn = true;
    overlay.setState(hovering(button));
    EXPECT_EQ(*overlay.shownHover(), button);
    EXPECT_DOUBLE_EQ(overlay.hoverAlpha(), 1);
    EXPECT_FALSE(overlay.ticking());
    OverlayState pending;
    pending.pending = button;
    overlay.setState(pending);
    overlay.setState(OverlayState{});
    EXPECT_FALSE(overlay.fading());
    EXPECT_FALSE(overlay.ticking());
}

TEST_F(Overlay, OneClickThroughWindowPerScreenRebuiltOnChange) {
    overlay.show();
    ASSERT_EQ(overlay.windows().size(), 1);
    QWidget* first = overlay.windows()[0].window;
    EXPECT_TRUE(first->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(first->geometry(), QRect(0, 0, 1440, 900));
    overlay.show(); // already shown: nothing new
    EXPECT_EQ(overlay.windows()[0].window, first);

    overlay.setState(hovering(button));
    fake.advance(0.2);
    fake.fakeScreens.list.append(
        platform::Display{2, QRectF(1440, -100, 1280, 800), QRectF(1440, -100, 1280, 800), 1});
    fake.fakeScreens.changed();
    ASSERT_EQ(overlay.windows().size(), 2);
    EXPECT_EQ(overlay.windows()[1].view->origin(), QPointF(1440, -100));
    EXPECT_EQ(overlay.windows()[1].window->geometry(), QRect(1440, -100, 1280, 800));
    EXPECT_EQ(*overlay.shownHover(), button); // the highlight survives the rebuild

    overlay.hide(false);
    EXPECT_TRUE(overlay.windows().isEmpty());
    fake.fakeScreens.changed();
    EXPECT_TRUE(overlay.windows().isEmpty()); // no longer observing
    EXPECT_EQ(*overlay.shownHover(), button); // hiding keeps the state
}

TEST_F(Overlay, DrawsHighlightChipBoxesAndBadges) {
    fake.fakeScreens.list = {platform::Display{1, QRectF(0, 0, 640, 400), QRectF(0, 0, 640, 400), 1}};
    fake.fakeWorkspace.reduceMotionOn = true;
    overlay.show();
    QWidget* window = overlay.windows()[0].window;
    auto grab = [&](const char* name) {
        const QImage image = window->grab().toImage();
        const QString dir = qEnvironmentVariable("SNAGWISE_RENDER_DIR");
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(QString::fromLatin1(name)));
        return image;
    };
    auto alphaAt = [](const QImage& image, QPoint p) { return image.pixelColor(p).alpha(); };

    // Holding with nothing highlighted: the hold badge right of and below the pointer.
    OverlayState holding;
    holding.holding = true;
    holding.mouse = QPointF(300, 300);
    overlay.setState(holding);
    QImage image = grab("overlay-hold.png");
    EXPECT_GT(alphaAt(image, {300 + 16 + 10, 300 + 18 + 8}), 200);

    // A highlight replaces the hold badge; its chip sits above the element.
    OverlayState hover = hovering(QRectF(200, 200, 160, 40));
    hover.mouse = QPointF(300, 300);
    overlay.setState(hover);
    image = grab("overlay-hover.png");
    EXPECT_EQ(alphaAt(image, {300 + 16 + 10, 300 + 18 + 8}), 0);
    EXPECT_GT(alphaAt(image, {197, 220}), 200); // the highlight's outline (grown by 3)
    EXPECT_GT(alphaAt(image, {205, 180}), 200); // the chip

    // A pending box in the top-left corner: its badge pulled fully on screen.
    OverlayState pending;
    pending.pending = QRectF(0, 0, 120, 80);
    pending.drag = QRectF(300, 200, 150, 100);
    pending.nextNumber = 7;
    overlay.setState(pending);
    image = grab("overlay-pending.png");
    EXPECT_EQ(image.pixelColor(13, 4).rgb(), QColor(240, 83, 45).rgb()); // the badge's accent centre
    EXPECT_GT(alphaAt(image, {1, 13}), 200);                             // its white ring at the edge
}

// With two displays a badge or chip near the seam is drawn on the display that holds its
// point, not also pinned to the edge of the other one.
TEST_F(Overlay, BadgeAndChipOnlyOnTheDisplayHoldingTheirPoint) {
    fake.fakeScreens.list = {platform::Display{1, QRectF(0, 0, 640, 400), QRectF(0, 0, 640, 400), 1},
                             platform::Display{2, QRectF(640, 0, 640, 400), QRectF(640, 0, 640, 400), 1}};
    fake.fakeWorkspace.reduceMotionOn = true;
    overlay.show();
    ASSERT_EQ(overlay.windows().size(), 2);
    auto grab = [&](int i) { return overlay.windows()[i].window->grab().toImage(); };
    auto solidIn = [](const QImage& image, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y).alpha() > 200)
                    return true;
        return false;
    };
    // A pending box whose corner lies just right of the seam, on the second display.
    OverlayState pending;
    pending.pending = QRectF(650, 100, 120, 80);
    overlay.setState(pending);
    EXPECT_TRUE(solidIn(grab(1), QRect(0, 90, 30, 30)));    // the badge at the corner
    EXPECT_FALSE(solidIn(grab(0), QRect(600, 80, 40, 60))); // none pinned to the first's edge

    // An element whose top-left corner lies on the first display: the chip is there only.
    OverlayState hover = hovering(QRectF(600, 200, 200, 40));
    overlay.setState(hover);
    EXPECT_TRUE(solidIn(grab(0), QRect(597, 170, 40, 25))); // the chip above the element
    EXPECT_FALSE(solidIn(grab(1), QRect(0, 0, 640, 190)));  // nothing above it on the second
}

namespace {

// Records the areas a widget was asked to paint.
struct PaintLog : QObject {
    QRegion painted;
    int paints = 0;
    int largest = 0; // points of the largest single paint
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent*>(e)->region();
            int area = 0;
            for (const QRect& r : region)
                area += r.width() * r.height();
            largest = std::max(largest, area);
            painted += region;
            ++paints;
        }
        return false;
    }
};

} // namespace

// A hover change draws again around the old and the new highlight only, and a pointer
// move that changes nothing drawn draws nothing and leaves the shape alone.
TEST_F(Overlay, RepaintsOnlyWhatChanged) {
    fake.fakeScreens.list = {platform::Display{1, QRectF(0, 0, 640, 400), QRectF(0, 0, 640, 400), 1}};
    fake.fakeWindowShapes.compositor = false;
    overlay.show();
    OverlayView* view = overlay.windows()[0].view;
    QWindow* handle = overlay.windows()[0].window->windowHandle();
    OverlayState state = hovering(button);
    overlay.setState(state);
    fake.advance(0.2);
    QCoreApplication::processEvents();
    PaintLog log;
    view->installEventFilter(&log);
    const int shapesBefore = fake.fakeWindowShapes.of(handle).shapeChanges;

    state.mouse = QPointF(140, 118);
    overlay.setState(state);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.paints, 0);
    EXPECT_EQ(fake.fakeWindowShapes.of(handle).shapeChanges, shapesBefore);

    state.hover = element(other);
    overlay.setState(state);
    while (overlay.ticking()) {
        fake.advance(OverlayManager::tickInterval);
        QCoreApplication::processEvents();
    }
    EXPECT_GT(log.paints, 1);
    // Between the two elements, their chips and shadows: never the rest of the screen.
    EXPECT_TRUE(log.painted.contains(button.center().toPoint()));
    EXPECT_TRUE(log.painted.contains(other.center().toPoint()));
    EXPECT_LT(log.largest, 640 * 400 / 8);
    EXPECT_FALSE(log.painted.contains(QPoint(600, 380)));
    EXPECT_FALSE(log.painted.contains(QPoint(20, 380)));
    view->removeEventFilter(&log);
}

// A closed box's fade and a highlight's appearance are drawn once a display frame, though
// the animation ticks twice as often, and their last tick draws where they end; a highlight
// gliding to another element is drawn on every tick that moves it.
TEST_F(Overlay, FadesAndAppearancesAreDrawnOnceADisplayFrameToTheirEnd) {
    fake.fakeScreens.list = {platform::Display{1, QRectF(0, 0, 640, 400), QRectF(0, 0, 640, 400), 1}};
    overlay.show();
    OverlayView* view = overlay.windows()[0].view;
    ASSERT_DOUBLE_EQ(Motion::frameInterval(view), 1.0 / 60);
    auto ticks = [&](PaintLog& log) {
        int n = 0;
        for (; overlay.ticking() && n < 100; ++n) {
            fake.advance(OverlayManager::tickInterval);
            QCoreApplication::processEvents();
        }
        view->removeEventFilter(&log);
        return n;
    };

    OverlayState pending;
    pending.pending = QRectF(50, 50, 200, 100);
    pending.nextNumber = 2;
    overlay.setState(pending);
    QCoreApplication::processEvents();
    PaintLog fade;
    view->installEventFilter(&fade);
    overlay.setState(OverlayState{}); // drawn at once: the box starts to fade
    QCoreApplication::processEvents();
    const int fadeTicks = ticks(fade);
    EXPECT_GE(fadeTicks, 17);
    EXPECT_LE(fade.paints, 1 + (fadeTicks + 1) / 2);
    EXPECT_GE(fade.paints, fadeTicks / 2);
    EXPECT_TRUE(view->scene().isEmpty()) << "the last tick did not draw the box gone";

    PaintLog appear;
    view->installEventFilter(&appear);
    overlay.setState(hovering(button)); // shrinking in as it fades in
    QCoreApplication::processEvents();
    const int appearTicks = ticks(appear);
    EXPECT_GE(appearTicks, 16);
    EXPECT_LE(appear.paints, 1 + (appearTicks + 1) / 2);
    ASSERT_TRUE(overlay.shownHover());
    EXPECT_EQ(*overlay.shownHover(), button);

    PaintLog glide;
    view->installEventFilter(&glide);
    overlay.setState(hovering(QRectF(300, 200, 120, 40)));
    QCoreApplication::processEvents();
    const int glideTicks = ticks(glide);
    EXPECT_GE(glideTicks, 20);
    // Every tick that moves it a pixel: more than once a display frame.
    EXPECT_GT(glide.paints, 1 + (glideTicks + 1) / 2);
}

// Moves of the pointer that come faster than the display's frames are drawn once, with
// the next frame, where the pointer got to; a change of what is shown is drawn at once.
TEST_F(Overlay, PointerMovesAreDrawnWithTheDisplaysNextFrame) {
    fake.fakeScreens.list = {platform::Display{1, QRectF(0, 0, 640, 400), QRectF(0, 0, 640, 400), 1}};
    overlay.show();
    OverlayView* view = overlay.windows()[0].view;
    auto badgeAt = [&]() -> std::optional<QPointF> {
        for (const auto& piece : view->scene())
            if (piece.kind == OverlayView::Piece::Kind::holdBadge)
                return piece.rect.topLeft();
        return std::nullopt;
    };
    OverlayState holding;
    holding.holding = true;
    holding.mouse = QPointF(100, 100);
    overlay.setState(holding);
    QCoreApplication::processEvents();
    const auto first = badgeAt();
    ASSERT_TRUE(first);
    PaintLog log;
    view->installEventFilter(&log);
    for (int i = 1; i <= 10; ++i) { // a thousand reports a second
        fake.advance(0.001);
        holding.mouse = QPointF(100 + 8 * i, 100 + 3 * i);
        overlay.setState(holding);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(log.paints, 0);
    fake.advance(1.0 / 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.paints, 1);
    ASSERT_TRUE(badgeAt());
    EXPECT_EQ(*badgeAt() - *first, QPointF(80, 30));

    holding.mouse = QPointF(300, 200); // within the frame just drawn, with a highlight
    OverlayState hover = hovering(button);
    hover.holding = true;
    hover.mouse = holding.mouse;
    overlay.setState(hover);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.paints, 2);
    EXPECT_FALSE(badgeAt());
    view->removeEventFilter(&log);
}

// However the parts of the screen were drawn, one after another, the shape given to the
// window is what a drawing of the whole view shows: without a compositor its solid
// pixels; with one, it holds every pixel drawn and no more than the pieces' room.
TEST_F(Overlay, ShapeIsWhatTheWholeDrawingShows) {
    fake.fakeScreens.list = {platform::Display{1, QRectF(0, 0, 640, 400), QRectF(0, 0, 640, 400), 1}};
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        fake.fakeWindowShapes.setCompositing(composited);
        overlay.show();
        OverlayView* view = overlay.windows()[0].view;
        QWidget* window = overlay.windows()[0].window;
        auto matchesWholeDrawing = [&](const char* step) {
            SCOPED_TRACE(step);
            QCoreApplication::processEvents();
            ASSERT_TRUE(view->shape());
            const QRegion given = *view->shape();
            const QImage whole = window->grab().toImage();
            if (composited) {
                QRegion room;
                for (const auto& piece : view->scene())
                    room += piece.extent().toAlignedRect();
                EXPECT_TRUE((OverlayLayout::solidRegion(whole, whole.rect(), 1) - given).isEmpty());
                EXPECT_TRUE((given - room).isEmpty());
            } else {
                const QRegion expected = OverlayLayout::solidRegion(whole, whole.rect());
                EXPECT_TRUE((given ^ expected).isEmpty())
                    << "differs in " << (given ^ expected).boundingRect().x() << ","
                    << (given ^ expected).boundingRect().y();
            }
            EXPECT_EQ(fake.fakeWindowShapes.of(window->windowHandle()).shape, given);
        };
        OverlayState state;
        state.holding = true;
        state.mouse = QPointF(300, 300);
        overlay.setState(state);
        matchesWholeDrawing("the hold badge");
        state.mouse = QPointF(320, 310);
        overlay.setState(state);
        matchesWholeDrawing("the hold badge moved");
        state = hovering(button);
        overlay.setState(state);
        fake.advance(0.05);
        matchesWholeDrawing("the highlight shrinking in");
        fake.advance(0.2);
        state = hovering(other);
        overlay.setState(state);
        fake.advance(0.06);
        matchesWholeDrawing("the highlight on its way");
        fake.advance(0.2);
        matchesWholeDrawing("the highlight arrived");
        state = OverlayState{};
        state.pending = QRectF(20, 30, 120, 60);
        state.nextNumber = 3;
        overlay.setState(state);
        matchesWholeDrawing("a pending box");
        overlay.setState(OverlayState{});
        fake.advance(0.07);
        matchesWholeDrawing("the box fading");
        fake.advance(0.2);
        matchesWholeDrawing("nothing left");
        EXPECT_TRUE(view->shape()->isEmpty());
        overlay.hide(false);
    }
}

// Drawn part by part as the highlight glides, what the window holds is, frame after
// frame, what a drawing of the whole view shows: nothing stale is left where a part was
// not drawn again. Moves at one fade (the inside partly kept), during the fade-in, onto
// a smaller element inside the last one, and away past where the chip was.
TEST_F(Overlay, EveryGlideFrameHoldsWhatAWholeDrawingShows) {
    fake.fakeScreens.list = {platform::Display{1, QRectF(0, 0, 640, 400), QRectF(0, 0, 640, 400), 1}};
    fake.fakeWindowShapes.compositor = false;
    overlay.show();
    QWidget* window = overlay.windows()[0].window;
    OverlayView* view = overlay.windows()[0].view;
    QScreen* screen = window->screen();
    auto sameAsWhole = [&](int frame) {
        // The screen's picture of the window is opaque: the window's pixels over black, so
        // it is compared with the premultiplied colours of the whole drawing.
        const QImage held =
            screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (held.size() != whole.size()) {
            ADD_FAILURE() << "the window holds a picture of another size";
            return false;
        }
        // Where no piece draws the platform's backing store clears what was asked to be
        // drawn (the offscreen one, opaque, does not): the pieces' room is looked at.
        QRegion room;
        for (const auto& piece : view->scene())
            room += piece.extent().toAlignedRect();
        for (const QRect& r : room& whole.rect())
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if ((held.pixel(x, y) & 0xffffff) != (whole.pixel(x, y) & 0xffffff)) {
                        ADD_FAILURE()
                            << "frame " << frame << " holds " << std::hex << held.pixel(x, y) << " at "
                            << std::dec << x << "," << y << " where the whole drawing has " << std::hex
                            << whole.pixel(x, y) << std::dec;
                        return false;
                    }
        return true;
    };
    const QRectF targets[] = {button, other, QRectF(330, 215, 60, 20), QRectF(60, 300, 500, 80), button};
    overlay.setState(hovering(button)); // shrinking in, fading
    int frame = 0;
    for (const QRectF& target : targets) {
        SCOPED_TRACE(QStringLiteral("to %1,%2").arg(target.x()).arg(target.y()).toStdString());
        if (frame > 0)
            overlay.setState(hovering(target));
        while (overlay.ticking()) {
            fake.advance(OverlayManager::tickInterval);
            QCoreApplication::processEvents();
            if (!sameAsWhole(++frame))
                return;
        }
    }
    EXPECT_GT(frame, 80);
}
