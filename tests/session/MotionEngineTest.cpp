#include "platform/fake/FakePlatform.h"
#include "session/Coords.h"
#include "session/FloatingPanel.h"
#include "session/Motion.h"
#include "session/PanelsTestSupport.h"

#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using Motion::Anchor;
using Kind = PanelMotion::Kind;

namespace {

class MotionEngine : public ::testing::Test {
protected:
    QuietWindows quiet;
    FakePlatform fake;
    PlatformScope scope{fake};
    FloatingPanel panel{26};
    QWidget* content = new QWidget(panel.shell());
    const QRectF target{200, 300, 340, 180}; // bottom-left space

    // Content views at rest: filling the shell, no masks, full opacity.
    void expectAtRest() {
        for (QWidget* view : panel.shell()->contentViews()) {
            EXPECT_EQ(view->geometry(), panel.shell()->rect());
            EXPECT_EQ(view->graphicsEffect(), nullptr);
        }
        EXPECT_TRUE(panel.shell()->fillsContent());
    }
    void showNow(double duration = 0.6) {
        PanelMotion::show(&panel, target, Anchor::top, duration, 14);
        panel.orderFrontRegardless();
    }
};

} // namespace

TEST_F(MotionEngine, ShowGrowsFromTheDotAndFinishesAtTheTarget) {
    showNow();
    ASSERT_NE(panel.motion(), nullptr);
    EXPECT_EQ(panel.motion()->kind().type, Kind::show);
    // The first frame is drawn at once: the dot in the top band.
    EXPECT_EQ(panel.frame(), QRectF(target.center().x() - 2, target.bottom() - 26, 4, 4));
    EXPECT_DOUBLE_EQ(panel.shell()->cornerRadius(), 2);
    // Content keeps its final size while the window uncovers it.
    fake.advance(0.3);
    EXPECT_EQ(content->size(), target.size().toSize());
    EXPECT_FALSE(panel.shell()->fillsContent());
    fake.advance(0.31);
    EXPECT_EQ(panel.motion(), nullptr);
    EXPECT_EQ(panel.frame(), target);
    EXPECT_DOUBLE_EQ(panel.restRadius(), 14);
    EXPECT_DOUBLE_EQ(panel.shell()->cornerRadius(), 14);
    EXPECT_TRUE(panel.isVisible());
    expectAtRest();
}

TEST_F(MotionEngine, ZeroDurationStillAnimatesBriefly) {
    PanelMotion::show(&panel, target, Anchor::centre, 0, 14);
    ASSERT_NE(panel.motion(), nullptr);
    EXPECT_DOUBLE_EQ(panel.motion()->duration(), 0.01);
    fake.advance(0.02);
    EXPECT_EQ(panel.motion(), nullptr);
    EXPECT_EQ(panel.frame(), target);
}

TEST_F(MotionEngine, HideInterruptingAShowShrinksFromItsProgress) {
    showNow(1.0);
    fake.advance(0.5);
    ASSERT_NE(panel.motion(), nullptr);
    const double reached = panel.motion()->progress();
    EXPECT_NEAR(reached, 0.5, 0.02);
    bool hidden = false;
    PanelMotion::hide(&panel, Anchor::top, 0.4, [&] { hidden = true; });
    ASSERT_NE(panel.motion(), nullptr);
    EXPECT_EQ(panel.motion()->kind().type, Kind::hide);
    EXPECT_DOUBLE_EQ(panel.motion()->kind().from, reached);
    EXPECT_NEAR(panel.motion()->duration(), 0.4 * reached, 1e-9);
    EXPECT_EQ(panel.motion()->target(), target);
    EXPECT_DOUBLE_EQ(panel.motion()->progress(), reached); // drawn at once from where the show was
    fake.advance(0.4 * reached - 0.02);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(hidden);
    fake.advance(0.05);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(hidden);
    EXPECT_EQ(panel.motion(), nullptr);
    expectAtRest();
}

TEST_F(MotionEngine, ResizeRetargetsARunningShowAndChainsThen) {
    showNow(0.6);
    fake.advance(0.2);
    PanelMotion* running = panel.motion();
    int thens = 0;
    const QRectF wider(150, 300, 440, 180);
    PanelMotion::resize(&panel, wider, 16, 0.4, false, std::nullopt, [&] { ++thens; });
    EXPECT_EQ(panel.motion(), running); // the show keeps running toward the new frame
    EXPECT_EQ(running->target(), wider);
    EXPECT_EQ(thens, 0);
    fake.advance(0.41);
    EXPECT_EQ(panel.motion(), nullptr);
    EXPECT_EQ(panel.frame(), wider);
    EXPECT_DOUBLE_EQ(panel.restRadius(), 16);
    EXPECT_EQ(thens, 1);
}

TEST_F(MotionEngine, ResizeWithSwapInterruptsAShowAndCrossFades) {
    QWidget* leaving = content;
    auto* entering = new QWidget(panel.shell());
    entering->hide();
    showNow(0.6);
    fake.advance(0.3);
    PanelMotion::Swap swap{entering, {0.3, 1}, leaving, panel.motion()->target(), {0, 0.5}};
    const QRectF taller(200, 100, 340, 380);
    PanelMotion::resize(&panel, taller, 16, 0.5, true, swap, nullptr);
    ASSERT_NE(panel.motion(), nullptr);
    EXPECT_EQ(panel.motion()->kind().type, Kind::resize);
    EXPECT_TRUE(entering->isVisibleTo(&panel));
    EXPECT_EQ(entering->size(), taller.size().toSize());
    EXPECT_EQ(leaving->size(), target.size().toSize());
    fake.advance(0.51);
    EXPECT_EQ(panel.frame(), taller);
    EXPECT_TRUE(leaving->isHidden());
    EXPECT_FALSE(entering->isHidden());
    expectAtRest();
}

TEST_F(MotionEngine, ResizeDuringAHideIsIgnored) {
    showNow(0.1);
    fake.advance(0.2);
    PanelMotion::hide(&panel, Anchor::top, 0.4, nullptr);
    bool ran = false;
    PanelMotion::resize(&panel, QRectF(0, 0, 100, 100), 8, 0.3, false, std::nullopt, [&] { ran = true; });
    EXPECT_EQ(panel.motion()->kind().type, Kind::hide);
    fake.advance(1);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(MotionEngine, ResizeRestartsARunningResizeFromTheCurrentFrame) {
    showNow(0.1);
    fake.advance(0.2);
    bool firstDone = false;
    PanelMotion::resize(&panel, QRectF(200, 300, 500, 180), 14, 0.5, false, std::nullopt,
                        [&] { firstDone = true; });
    fake.advance(0.25);
    const QRectF midway = panel.frame();
    PanelMotion::resize(&panel, QRectF(200, 300, 200, 180), 14, 0.5, false, std::nullopt, nullptr);
    EXPECT_EQ(panel.motion()->kind().fromRect, midway);
    fake.advance(0.6);
    EXPECT_FALSE(firstDone); // an interrupted motion drops its callbacks
    EXPECT_EQ(panel.frame(), QRectF(200, 300, 200, 180));
}

TEST_F(MotionEngine, ResizeToTheCurrentFrameCompletesAtOnce) {
    showNow(0.1);
    fake.advance(0.2);
    bool ran = false;
    PanelMotion::resize(&panel, target, 10, 0.4, false, std::nullopt, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(panel.motion(), nullptr);
    EXPECT_DOUBLE_EQ(panel.restRadius(), 10);
}

TEST_F(MotionEngine, TwoHidesChainAndAHiddenWindowHidesAtOnce) {
    showNow(0.1);
    fake.advance(0.2);
    std::vector<int> order;
    PanelMotion::hide(&panel, Anchor::centre, 0.4, [&] { order.push_back(1); });
    PanelMotion::hide(&panel, Anchor::centre, 0.4, [&] { order.push_back(2); });
    fake.advance(0.2);
    EXPECT_TRUE(order.empty());
    fake.advance(0.25);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    bool ran = false;
    PanelMotion::hide(&panel, Anchor::centre, 0.4, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(panel.motion(), nullptr);
}

TEST_F(MotionEngine, ShowInterruptsAHide) {
    showNow(0.1);
    fake.advance(0.2);
    bool hid = false;
    PanelMotion::hide(&panel, Anchor::centre, 0.4, [&] { hid = true; });
    fake.advance(0.1);
    showNow(0.3);
    fake.advance(0.5);
    EXPECT_FALSE(hid);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.frame(), target);
}

TEST_F(MotionEngine, ReducedMotionFadesAndJumps) {
    fake.fakeWorkspace.reduceMotionOn = true;
    showNow(0.6);
    EXPECT_EQ(panel.motion(), nullptr);
    EXPECT_EQ(panel.frame(), target);
    EXPECT_DOUBLE_EQ(panel.restRadius(), 14);
    EXPECT_DOUBLE_EQ(panel.alphaValue(), 0);
    fake.advance(0.08);
    EXPECT_GT(panel.alphaValue(), 0);
    EXPECT_LT(panel.alphaValue(), 1);
    fake.advance(0.1);
    EXPECT_DOUBLE_EQ(panel.alphaValue(), 1);

    // A resize with a swap jumps: the leaving view hides, the entering one shows.
    auto* entering = new QWidget(panel.shell());
    entering->hide();
    bool resized = false;
    PanelMotion::resize(&panel, QRectF(0, 0, 500, 500), 16, 0.5, true,
                        PanelMotion::Swap{entering, {0, 1}, content, target, {0, 1}},
                        [&] { resized = true; });
    EXPECT_TRUE(resized);
    EXPECT_TRUE(content->isHidden());
    EXPECT_FALSE(entering->isHidden());
    EXPECT_EQ(panel.frame(), QRectF(0, 0, 500, 500));

    bool hidden = false;
    PanelMotion::hide(&panel, Anchor::top, 0.45, [&] { hidden = true; });
    fake.advance(0.1);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_LT(panel.alphaValue(), 1);
    fake.advance(0.1);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_DOUBLE_EQ(panel.alphaValue(), 1); // restored after ordering out
}

TEST_F(MotionEngine, FeatherMasksOnlyWhileNarrow) {
    PanelMotion::feather(content, QRectF(10, 0, 100, 50), 26);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    const auto* gradient = static_cast<const QLinearGradient*>(effect->opacityMask().gradient());
    ASSERT_NE(gradient, nullptr);
    ASSERT_EQ(gradient->stops().size(), 4);
    EXPECT_DOUBLE_EQ(gradient->stops()[1].first, 0.26);
    EXPECT_EQ(gradient->stops()[0].second.alpha(), 0);
    EXPECT_EQ(gradient->stops()[1].second.alpha(), 255);
    EXPECT_DOUBLE_EQ(gradient->start().x(), 10);
    PanelMotion::feather(content, QRectF(10, 0, 100, 50), 0.5);
    EXPECT_EQ(effect->opacityMask().style(), Qt::NoBrush);
}

namespace {

// A content view of one colour that counts how often it is drawn; a key turns it blue.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget* parent) : QWidget(parent) {}
    QColor colour{Qt::red};
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
    void keyPressEvent(QKeyEvent*) override {
        colour = Qt::blue;
        update();
    }
};

// The strongest of a pixel's red, green and blue.
char dominant(QColor c) {
    if (c.red() > c.green() && c.red() > c.blue())
        return 'r';
    if (c.green() > c.red() && c.green() > c.blue())
        return 'g';
    if (c.blue() > c.red() && c.blue() > c.green())
        return 'b';
    return '?';
}

// A content view with a blue badge in it, the panel placed at `frame` and on screen: the badge.
Swatch* badgedView(FloatingPanel& panel, const QRectF& frame) {
    auto* view = new Swatch(panel.shell());
    auto* badge = new Swatch(view);
    badge->setGeometry(100, 40, 60, 60);
    badge->colour = Qt::blue;
    panel.setFrame(frame, false);
    panel.orderFrontRegardless();
    return badge;
}

// What the screen shows of the panel's window once the pending paintings are done.
QImage onScreen(FloatingPanel& panel) {
    QCoreApplication::processEvents();
    return panel.screen()->grabWindow(panel.winId()).toImage();
}

char shownAt(FloatingPanel& panel, QPoint at) {
    return dominant(onScreen(panel).pixelColor(at));
}

} // namespace

// While the window moves, its content is drawn from a picture kept from frame to frame
// rather than from scratch on every frame, and what changes in it still shows: at once
// after input, else within a tenth of a second. At rest it is drawn live again.
TEST_F(MotionEngine, MovingContentIsDrawnFromAKeptPictureThatFollowsItsChanges) {
    content->hide();
    auto* swatch = new Swatch(panel.shell());
    showNow(1.0);
    // One frame of the motion, drawn: the colour at the middle of what the window shows.
    auto frame = [&] {
        fake.advance(1.0 / 60);
        return dominant(panel.grab().toImage().pixelColor(panel.shell()->geometry().center()));
    };
    int frames = 0;
    for (; frames < 30; ++frames)
        ASSERT_EQ(frame(), 'r') << "frame " << frames;
    EXPECT_LE(swatch->paints, frames / 3) << "the content was drawn anew on most frames";

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(swatch, &key);
    EXPECT_EQ(frame(), 'b') << "a key typed into the content did not show on the next frame";

    swatch->colour = Qt::green;
    swatch->update();
    int late = 0;
    while (frame() != 'g' && late < 7)
        ++late;
    EXPECT_LT(late, 7) << "a change of the content's own did not show within 0.1 s";

    fake.advance(1);
    ASSERT_EQ(panel.motion(), nullptr);
    expectAtRest();
    swatch->colour = Qt::blue;
    swatch->update();
    EXPECT_EQ(dominant(panel.grab().toImage().pixelColor(panel.shell()->rect().center())), 'b');
}

// The kept picture is taken anew when something in the view was marked for repainting, not
// on a clock: over a motion in which nothing changes the content is drawn once, however the
// motion moves the view, and a change by a plain update() of the view or of a widget inside
// it shows on the next frame once the picture is a tenth of a second old. Where the view
// moves with the frame, or the picture is too big for Qt's pixmap cache, the content still
// follows its changes within a tenth of a second.
TEST_F(MotionEngine, MovingContentIsTakenAnewWhenItChangesNotOnAClock) {
    content->hide();
    auto* view = new Swatch(panel.shell());
    auto* inner = new Swatch(view);
    inner->setGeometry(0, 0, 340, 180); // the view keeps the target's size while it moves
    const QRectF wider(180, 300, 380, 180);
    struct Case {
        const char* what;
        std::function<void()> start;
        Swatch* changes;
        int cacheKB;  // 0: Qt's own limit
        bool watched; // drawn once while nothing changes
        int within;   // frames until the change shows
    };
    const int limit = QPixmapCache::cacheLimit();
    const std::vector<Case> cases{
        {"show, a change of the view's own", [&] { showNow(1.0); }, view, 0, true, 1},
        {"show, a change inside the view", [&] { showNow(1.0); }, inner, 0, true, 1},
        {"growing resize, a change inside the view",
         [&] { PanelMotion::resize(&panel, wider, 14, 1.0, false, std::nullopt, nullptr); }, inner, 0, true,
         1},
        // The view moves with a frame that shrinks around it.
        {"shrinking resize",
         [&] {
             PanelMotion::resize(&panel, wider, 14, 0, false, std::nullopt, nullptr);
             fake.advance(0.1);
             PanelMotion::resize(&panel, target, 14, 1.0, false, std::nullopt, nullptr);
         },
         inner, 0, false, 7},
        {"a picture too big for the cache", [&] { showNow(1.0); }, inner, 1, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPixmapCache::setCacheLimit(c.cacheKB ? c.cacheKB : limit);
        view->colour = inner->colour = Qt::red;
        inner->setVisible(c.changes == inner);
        c.start();
        ASSERT_NE(panel.motion(), nullptr);
        auto frame = [&] {
            fake.advance(1.0 / 60);
            return dominant(panel.grab().toImage().pixelColor(panel.shell()->geometry().center()));
        };
        ASSERT_EQ(frame(), 'r');
        c.changes->paints = 0;
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(frame(), 'r') << "frame " << i;
        if (c.watched) {
            EXPECT_LE(c.changes->paints, 1) << "the content was drawn anew with nothing changed";
        }
        c.changes->colour = Qt::green;
        c.changes->update();
        int frames = 1;
        while (frame() != 'g' && frames < c.within)
            ++frames;
        EXPECT_LT(frames, c.within + 1) << "the change did not show within " << c.within << " frames";
        EXPECT_EQ(dominant(panel.grab().toImage().pixelColor(panel.shell()->geometry().center())), 'g');
        fake.advance(1);
        ASSERT_EQ(panel.motion(), nullptr);
    }
    QPixmapCache::setCacheLimit(limit);
    expectAtRest();
}

// What the window holds on screen, not only a fresh drawing of it, follows a change of the
// content while the shell moves: a widget inside the content that changes (a count rolling
// as the pill widens) is painted anew where it is drawn, which may not be where its view is,
// whether the motion draws a frame meanwhile or hardly moves (a long one just begun).
TEST_F(MotionEngine, AChangeOfMovingContentReachesTheScreenWhereItIsDrawn) {
    content->hide();
    Swatch* badge = badgedView(panel, target);
    auto shown = [&](QPoint at) { return shownAt(panel, at); };
    for (const double duration : {1.0, 60.0}) {
        SCOPED_TRACE(duration);
        panel.setFrame(target, false);
        badge->colour = Qt::blue;
        badge->update();
        shown(QPoint());
        // Widening by 40 points about the middle: the content is drawn up to 20 points left
        // of its view while the frame grows out to it.
        const QRectF wider(180, 300, 380, 180);
        PanelMotion::resize(&panel, wider, 14, duration, false, std::nullopt, nullptr);
        for (int i = 0; i < 24; ++i) {
            fake.advance(1.0 / 60);
            shown(QPoint());
        }
        ASSERT_NE(panel.motion(), nullptr);
        const QPointF contentAt(wider.left() - panel.frame().left(), panel.frame().bottom() - wider.bottom());
        ASSERT_LT(contentAt.x(), -8) << "the content is not drawn away from its view";
        // The badge's left part, where it is drawn.
        const QPoint at = panel.shell()->geometry().topLeft() + contentAt.toPoint() + QPoint(105, 70);
        ASSERT_EQ(shown(at), 'b');
        badge->colour = Qt::green;
        badge->update();
        int frames = 0;
        while (shown(at) != 'g' && frames < 3) {
            fake.advance(1.0 / 60);
            ++frames;
        }
        EXPECT_EQ(shown(at), 'g') << "the screen still showed the badge from before its change";
        fake.advance(duration);
        ASSERT_EQ(panel.motion(), nullptr);
    }
}

// A widget in the content that marks itself for repainting on every tick of its own (a
// badge's bump while the pill re-fits by a pixel) does not have the window painted on every
// tick while the content is drawn from a picture that is taken anew only now and then: those
// paintings would show the same pixels again. What it changes still reaches the screen
// within a tenth of a second, and the window paints again as soon as the motion draws a frame.
TEST_F(MotionEngine, ContentTickingOnItsOwnIsPaintedWithItsPicturesNotEveryTick) {
    content->hide();
    Swatch* badge = badgedView(panel, target);
    auto shown = [&](QPoint at) { return shownAt(panel, at); };
    shown(QPoint());
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } count;
    panel.shell()->installEventFilter(&count);
    const auto ticking = fake.fakeScheduler.every(1.0 / 60, [badge] { badge->update(); });
    // A pixel wider over a second, the corners kept: the frame changes once or twice in
    // sixty ticks.
    const double radius = panel.shell()->cornerRadius();
    PanelMotion::resize(&panel, target.adjusted(0, 0, 1, 0), radius, 1.0, false, std::nullopt, nullptr);
    const QPoint at = panel.shell()->geometry().topLeft() + QPoint(130, 70);
    ASSERT_EQ(shown(at), 'b');
    count.paints = 0;
    int frames = 0;
    for (; frames < 30; ++frames) {
        fake.advance(1.0 / 60);
        shown(at);
    }
    EXPECT_LE(count.paints, 10) << "the window was painted on most ticks of the badge";
    badge->colour = Qt::green;
    int late = 0;
    while (late < 7) {
        fake.advance(1.0 / 60);
        if (shown(at) == 'g')
            break;
        ++late;
    }
    EXPECT_LT(late, 7) << "the badge's change did not reach the screen within 0.1 s";
    // Each frame of the motion's own reaches the screen as it is drawn: a show grows the
    // shell on every tick, and the screen shows it out to its edges, not the room around it.
    showNow(0.6);
    for (int i = 0; i < 30; ++i) {
        fake.advance(1.0 / 60);
        const QRect shell = panel.shell()->geometry();
        const QImage picture = onScreen(panel);
        for (const QPoint edge :
             {QPoint(shell.right() - 1, shell.center().y()), QPoint(shell.center().x(), shell.bottom() - 1)})
            ASSERT_GT(picture.pixelColor(edge).lightness(), 80)
                << "frame " << i << " did not reach the screen";
    }
    fake.fakeScheduler.cancel(ticking);
    fake.advance(1);
    ASSERT_EQ(panel.motion(), nullptr);
    badge->colour = Qt::red;
    badge->update();
    EXPECT_EQ(shown(panel.shell()->geometry().topLeft() + QPoint(130, 70)), 'r')
        << "at rest the badge is not live";
}

// The content may be drawn away from where its view lies while the shell moves, but what a
// pointer reaches is what is drawn under it: a press on the content as a card opens goes to
// the widget drawn there, and a key typed meanwhile to the field that has the focus.
TEST_F(MotionEngine, APressOnMovingContentReachesTheWidgetDrawnThere) {
    struct Button : Swatch {
        using Swatch::Swatch;
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    content->hide();
    auto* view = new Swatch(panel.shell());
    auto* button = new Button(view);
    button->colour = Qt::green;
    button->setGeometry(150, 8, 40, 30); // in the middle of the top band
    auto* field = new Swatch(view);
    field->setGeometry(0, 150, 340, 30);
    field->setFocusPolicy(Qt::StrongFocus);
    panel.orderFrontRegardless();
    field->setFocus();
    showNow(1.0);
    fake.advance(0.5);
    ASSERT_NE(panel.motion(), nullptr);
    QCoreApplication::processEvents();
    // Where the button belongs in the window: the content keeps the target's place on screen.
    const QRect shell = panel.shell()->geometry();
    const QPointF contentAt(target.left() - panel.frame().left(), panel.frame().bottom() - target.bottom());
    const QPoint at = shell.topLeft() + contentAt.toPoint() + QPoint(170, 23);
    ASSERT_TRUE(shell.contains(at)) << "the frame does not show the button yet";
    EXPECT_EQ(dominant(panel.grab().toImage().pixelColor(at)), 'g');
    QWindow* window = panel.windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF global = window->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    EXPECT_EQ(button->presses, 1);
    EXPECT_EQ(button->mapTo(&panel, QPoint(20, 15)), at);
    EXPECT_TRUE(field->hasFocus());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(window, &key);
    EXPECT_EQ(field->colour, QColor(Qt::blue)) << "the key did not reach the field";
    fake.advance(1.0 / 60);
    EXPECT_EQ(dominant(panel.grab().toImage().pixelColor(at)), 'g') << "the content moved after the press";
    fake.advance(1);
    ASSERT_EQ(panel.motion(), nullptr);
    EXPECT_TRUE(field->hasFocus());
    expectAtRest();
}

// While a motion runs, the window keeps one geometry, the room of every frame the motion
// can reach with the shadow's margin, and only the shell moves inside it: frame(), what
// the panel draws and its input shape follow every step. A retarget beyond the room grows
// it once. At rest the window is the shell with the margin again.
TEST_F(MotionEngine, TheWindowKeepsOneGeometryWhileTheShellMoves) {
    const int m = FloatingPanel::shadowMargin;
    int configures = 0; // window geometries given while a motion ran
    struct Counter : QObject {
        int* count;
        FloatingPanel* panel;
        bool eventFilter(QObject*, QEvent* e) override {
            if ((e->type() == QEvent::Resize || e->type() == QEvent::Move) && panel->motion())
                ++*count;
            return false;
        }
    } counter;
    counter.count = &configures;
    counter.panel = &panel;
    panel.installEventFilter(&counter);
    auto expectRest = [&] {
        EXPECT_EQ(panel.motion(), nullptr);
        EXPECT_FALSE(panel.holdsWindow());
        EXPECT_EQ(panel.geometry(), panel.drawnRect().adjusted(-m, -m, m, m));
        EXPECT_EQ(panel.shell()->pos(), QPoint(m, m));
    };
    // Runs the motion out frame by frame, each frame checked against the window it lies in.
    auto run = [&](const char* what) {
        SCOPED_TRACE(what);
        std::vector<QRectF> frames{panel.frame()};
        const QRect held = panel.geometry();
        for (int i = 0; i < 120 && panel.motion(); ++i) {
            QCoreApplication::processEvents();
            EXPECT_EQ(panel.geometry(), held);
            const QRect drawn = panel.drawnRect();
            EXPECT_EQ(QRect(panel.geometry().topLeft() + panel.shell()->pos(), panel.shell()->size()), drawn);
            EXPECT_TRUE(held.contains(drawn.adjusted(-m, -m, m, m)));
            const auto input = fake.fakeWindowShapes.of(panel.windowHandle()).input;
            EXPECT_EQ(input.value_or(QRegion()).boundingRect(), panel.shell()->geometry());
            fake.advance(1.0 / 60);
            if (panel.frame() != frames.back())
                frames.push_back(panel.frame());
        }
        EXPECT_GT(frames.size(), 15u) << "frame() did not follow the motion's steps";
    };

    panel.orderFrontRegardless();
    showNow(0.6);
    QCoreApplication::processEvents();
    const QRect held = panel.geometry();
    EXPECT_EQ(held, Coords::appKit(target).toAlignedRect().adjusted(-m, -m, m, m));
    configures = 0;
    run("show");
    EXPECT_EQ(configures, 0);
    expectRest();
    EXPECT_EQ(panel.frame(), target);

    PanelMotion::hide(&panel, Anchor::top, 0.45, nullptr);
    EXPECT_EQ(panel.geometry(), held) << "a hide needs no more room than the frame it starts from";
    QCoreApplication::processEvents();
    configures = 0;
    run("hide");
    EXPECT_EQ(configures, 0);
    expectRest();

    // A show bent toward a wider target grows the room once.
    panel.orderFrontRegardless();
    showNow(0.6);
    fake.advance(0.2);
    QCoreApplication::processEvents();
    const QRectF wider(150, 300, 440, 180);
    configures = 0;
    PanelMotion::resize(&panel, wider, 16, 0.4, false, std::nullopt, nullptr);
    fake.advance(1.0 / 60);
    const int grown = configures;
    EXPECT_GE(grown, 1);
    EXPECT_TRUE(panel.geometry().contains(Coords::appKit(wider).toAlignedRect()));
    run("retargeted show");
    EXPECT_EQ(configures, grown);
    expectRest();
    EXPECT_EQ(panel.frame(), wider);
}

// Each frame of a motion is drawn in one paint, paced by one clock, and a frame that would
// draw what is on screen already (the ends of the eased curves move by less than a pixel)
// is not drawn at all; the motion still ends exactly on its target.
TEST_F(MotionEngine, EachFrameIsOnePaintAndAFrameLikeTheLastIsNotDrawn) {
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    panel.shell()->installEventFilter(&paints);
    panel.orderFrontRegardless();
    struct Case {
        const char* what;
        std::function<void()> start;
        QRectF ends;
    };
    const QRectF wider(180, 300, 380, 180); // the pill's count grew: 40 points wider
    const std::vector<Case> cases{
        {"show", [&] { PanelMotion::show(&panel, target, Anchor::top, 0.65, 14); }, target},
        {"resize", [&] { PanelMotion::resize(&panel, wider, 14, 0.38, false, std::nullopt, nullptr); },
         wider},
        {"resize back", [&] { PanelMotion::resize(&panel, target, 14, 0.38, false, std::nullopt, nullptr); },
         target},
        {"hide", [&] { PanelMotion::hide(&panel, Anchor::top, 0.45, nullptr); }, target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QCoreApplication::processEvents();
        const size_t timers = fake.fakeScheduler.pendingTimers();
        c.start();
        ASSERT_NE(panel.motion(), nullptr);
        EXPECT_EQ(fake.fakeScheduler.pendingTimers(), timers + 1) << "more than one clock drives the motion";
        QCoreApplication::processEvents();
        int frames = 0, still = 0;
        while (panel.motion() && frames < 60) {
            const QRectF before = panel.frame();
            const double radius = panel.shell()->cornerRadius();
            paints.count = 0;
            fake.advance(1.0 / 60);
            QCoreApplication::processEvents();
            ++frames;
            EXPECT_LE(paints.count, 1) << "frame " << frames;
            if (!panel.motion())
                break; // the last frame settles at rest
            if (panel.frame() == before && panel.shell()->cornerRadius() == radius && frames > 1) {
                ++still;
                EXPECT_EQ(paints.count, 0) << "frame " << frames << " drew what was on screen";
            }
        }
        EXPECT_EQ(panel.motion(), nullptr);
        EXPECT_EQ(fake.fakeScheduler.pendingTimers(), timers);
        EXPECT_EQ(panel.frame(), c.ends);
        EXPECT_GT(still, 0) << "no frame of the eased ends was like the one before";
    }
    EXPECT_FALSE(panel.isVisible());
}

// While narrow, the content is faded out at its edges through the feather's mask; only the
// two strips of the fade are masked and the rest is drawn as it is, and the content shows
// what masking all of it shows.
TEST_F(MotionEngine, FeatheredContentShowsWhatMaskingAllOfItShows) {
    // A pattern that differs from pixel to pixel, drawn on every pixel.
    struct Pattern : QWidget {
        explicit Pattern(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }
        void paintEvent(QPaintEvent*) override {
            QImage image(size(), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < height(); ++y)
                for (int x = 0; x < width(); ++x)
                    image.setPixel(x, y, qRgba((x * 7) & 255, (x + y * 3) & 255, (y * 11 + x) & 255, 255));
            QPainter(this).drawImage(0, 0, image);
        }
    };
    content->hide();
    auto* view = new Pattern(panel.shell());
    panel.setFrame(QRectF(200, 300, 340, 60), false);
    panel.orderFrontRegardless();
    ASSERT_EQ(view->size(), QSize(340, 60));
    struct Case {
        QRectF visible;
        double by;
    };
    const std::vector<Case> cases{
        {{120, 0, 100, 60}, 26},      // narrow, in the middle
        {{120.4, 0, 99.3, 60}, 17.6}, // on no whole point (the target is not aligned)
        {{0, 0, 340, 60}, 9},         // as wide as the view: the strips reach its edges
        {{150, 0, 40, 60}, 26},       // the two fades meet
        {{0, 0, 48, 60}, 26},         // they meet at the view's left edge
        {{200, 0, 50, 60}, 26},       // a fade of half the width: they meet in one stop
        {{300, 0, 60, 60}, 26},       // past the view's right edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "visible from " << c.visible.left() << " wide " << c.visible.width());
        PanelMotion::feather(view, c.visible, c.by);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        effect->setEnabled(true);
        effect->setOpacity(1);
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QBrush mask = effect->opacityMask();
        effect->setEnabled(false);
        // The whole picture through the mask, drawn where the view is.
        QPixmap masked = view->grab();
        {
            QPainter p(&masked);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(masked.rect(), mask);
        }
        QPixmap whole(view->size());
        whole.fill(Qt::transparent);
        QPainter(&whole).drawPixmap(0, 0, masked);
        const QImage expected = whole.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shown.size(), view->size());
        ASSERT_EQ(expected.size(), view->size());
        // Qt steps a gradient along a row in fixed point from where the row's fill starts, a
        // little off with every step: a strip that starts at the fade may come out a level or
        // two from a row that started at the view's left edge.
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qAlpha(a) - qAlpha(b)) <= 2 && std::abs(qRed(a) - qRed(b)) <= 2 &&
                   std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
        };
        int differ = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!near(shown.pixel(x, y), expected.pixel(x, y)) && differ++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shown.pixel(x, y)
                                  << " not " << expected.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

// Without a compositor the window is shown only within its visible shape, and the X server
// takes pointer input only where a window is shown: the visible shape follows the shell on
// every frame, and no input shape repeats it.
TEST_F(MotionEngine, WithoutACompositorTheVisibleShapeAloneTakesThePointer) {
    fake.fakeWindowShapes.setCompositing(false);
    ASSERT_EQ(panel.margin(), 0);
    panel.orderFrontRegardless();
    showNow(0.6);
    int frames = 0;
    while (panel.motion() && frames < 60) {
        QCoreApplication::processEvents(); // the frame's painting gives its visible shape
        const auto shapes = fake.fakeWindowShapes.of(panel.windowHandle());
        EXPECT_FALSE(shapes.input.has_value()) << "frame " << frames;
        EXPECT_EQ(shapes.shape.value_or(QRegion()),
                  Surfaces::rounded(panel.shell()->geometry(), panel.shell()->cornerRadius()))
            << "frame " << frames;
        fake.advance(1.0 / 60);
        ++frames;
    }
    EXPECT_GT(frames, 20);
    const auto shapes = fake.fakeWindowShapes.of(panel.windowHandle());
    EXPECT_FALSE(shapes.input.has_value());
    EXPECT_EQ(shapes.shape.value_or(QRegion()), Surfaces::rounded(panel.shell()->geometry(), 14));

    // With a compositor the window is shown everywhere: the input shape is the outline.
    fake.fakeWindowShapes.setCompositing(true);
    EXPECT_EQ(fake.fakeWindowShapes.of(panel.windowHandle()).input.value_or(QRegion()),
              Surfaces::rounded(panel.shell()->geometry(), 14));
    fake.fakeWindowShapes.setCompositing(false);
    EXPECT_FALSE(fake.fakeWindowShapes.of(panel.windowHandle()).input.has_value());
}

// With a compositor the window is shown whole: on every frame of a motion the input shape
// follows the shell, and the window is not given its (absent) visible shape again.
TEST_F(MotionEngine, WithACompositorOnlyTheInputShapeFollowsTheShell) {
    ASSERT_GT(panel.margin(), 0);
    panel.orderFrontRegardless();
    const int shapedBefore = fake.fakeWindowShapes.of(panel.windowHandle()).shapeChanges;
    showNow(0.6);
    int frames = 0;
    while (panel.motion() && frames < 60) {
        QCoreApplication::processEvents();
        const auto shapes = fake.fakeWindowShapes.of(panel.windowHandle());
        EXPECT_EQ(shapes.input.value_or(QRegion()),
                  Surfaces::rounded(panel.shell()->geometry(), panel.shell()->cornerRadius()))
            << "frame " << frames;
        EXPECT_FALSE(shapes.shape.has_value()) << "frame " << frames;
        fake.advance(1.0 / 60);
        ++frames;
    }
    EXPECT_GT(frames, 20);
    EXPECT_LE(fake.fakeWindowShapes.of(panel.windowHandle()).shapeChanges, shapedBefore + 1);
}
