/*
 * The tests install a fake platform, move its clock by hand and read back what the animated stage
 * and the step around it show. The stage's time comes from a fixed frame, the reduced-motion
 * setting or the clock, and the step turns that time into the lit row. Row texts and key caps both
 * come from the settings, so the tests compare the two with each other as well as with literal
 * texts. The last test compares pixels on screen with a full redraw.
 */
#include "onboarding/HowItWorksStep.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "style/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

class StageViewTest : public ::testing::Test {
protected:
    FakePlatform fake;
    // The scope takes a reference to the fake, so the fake must be declared first: members are
    // built in order and destroyed in reverse, which keeps the fake alive for as long as the
    // scope.
    PlatformScope scope{fake};
};

// Counts the stage's redraw notices.
struct Redraws {
    explicit Redraws(StageView& view) {
        // The lambda holds the address of this counter, so a Redraws has to stay where it was
        // built and is not to be copied while notices are counted.
        QObject::connect(&view, &StageView::timeChanged, &view, [this] { ++count; });
    }
    int count = 0;
};

TEST_F(StageViewTest, TheTimeComesFromTheFixedTimeTheMotionSettingOrTheClock) {
    struct Case {
        std::optional<double> fixed;
        bool reduce;
        double sinceStart;
        double expected;
    };
    // For 19.5 seconds two whole loops of 8 are dropped, 19.5 - 16 = 3.5. The row with
    // not-a-number has a fixed time that is set, so it must give 0 and not fall back to the
    // clock's 2.0.
    const Case cases[] = {
        {5.1, false, 1.0, 5.1},          // a fixed frame wins over the clock
        {5.1, true, 1.0, 5.1},           // and over reduced motion
        {std::nullopt, true, 6.0, 3.55}, // reduced motion: the still frame
        {std::nullopt, false, 6.0, 6.0}, {std::nullopt, false, 19.5, 3.5}, // the clock wraps every 8 seconds
        {std::nan(""), false, 2.0, 0}, // a fixed time that is not a number draws the first frame
    };
    // In a failure message -1 stands for "no fixed time".
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(StageView::stageTime(c.fixed, c.reduce, c.sinceStart), c.expected)
            << c.fixed.value_or(-1) << " " << c.reduce << " " << c.sinceStart;
}

TEST_F(StageViewTest, RunsOnTheClockOnlyWhileShown) {
    StageView view;
    EXPECT_FALSE(view.ticking()) << "nothing runs before it is shown";
    EXPECT_EQ(fake.fakeScheduler.pendingTimers(), 0u);

    view.show();
    ASSERT_TRUE(view.ticking());
    EXPECT_GT(view.frameInterval(), 0);
    // An upper bound of 1/24 second means at least 24 frames a second.
    EXPECT_LE(view.frameInterval(), 1.0 / 24);
    Redraws moved(view);
    fake.advance(1.5);
    // The time may lag the clock by up to one frame, because it moves in ticks; the 1e-9 only
    // absorbs rounding.
    EXPECT_NEAR(view.time(), 1.5, view.frameInterval() + 1e-9);
    // With frames of 1/24 second, 1.5 seconds hold about 36 of them; one less is accepted for a
    // tick that falls on the edge.
    EXPECT_GE(moved.count, int(1.5 / view.frameInterval()) - 1) << "about one redraw per frame";
    // 1.5 + 7.0 = 8.5 seconds since the start, which is 0.5 into the second loop.
    fake.advance(7.0);
    EXPECT_NEAR(view.time(), 0.5, view.frameInterval() + 1e-9) << "round the loop";

    view.hide();
    EXPECT_FALSE(view.ticking());
    EXPECT_EQ(fake.fakeScheduler.pendingTimers(), 0u) << "no timer while hidden";
    // Reset after hide(), so that a notice raised by hiding itself does not count as work while
    // hidden.
    moved.count = 0;
    fake.advance(3.0);
    EXPECT_EQ(moved.count, 0) << "no work while hidden";

    // Shown again, the loop starts from its beginning.
    view.show();
    EXPECT_TRUE(view.ticking());
    EXPECT_NEAR(view.time(), 0, 1e-9);
    fake.advance(1.0);
    EXPECT_NEAR(view.time(), 1.0, view.frameInterval() + 1e-9);
}

TEST_F(StageViewTest, AFixedFrameOrReducedMotionHoldsOneFrame) {
    StageView view;
    view.setFixedTime(7.5);
    view.show();
    EXPECT_FALSE(view.ticking()) << "a fixed frame needs no timer";
    fake.advance(2.0);
    EXPECT_DOUBLE_EQ(view.time(), 7.5);
    // The view is already visible here, so clearing the fixed time has to start the timer without
    // another show().
    view.setFixedTime(std::nullopt);
    EXPECT_TRUE(view.ticking());

    // Only the fake's flag is changed and the clock advanced; the stage has to notice the setting
    // while it runs.
    fake.fakeWorkspace.reduceMotionOn = true;
    Redraws moved(view);
    fake.advance(0.5);
    EXPECT_DOUBLE_EQ(view.time(), 3.55);
    // The switch to the still frame may itself cause redraws, so the count is taken after it and
    // must then stand still.
    const int afterFirst = moved.count;
    fake.advance(2.0);
    EXPECT_EQ(moved.count, afterFirst) << "a still frame is not redrawn on every tick";
    fake.fakeWorkspace.reduceMotionOn = false;
    fake.advance(0.1);
    EXPECT_NE(view.time(), 3.55) << "the loop goes on when the setting is turned off";
}

class HowItWorksStepTest : public StageViewTest {
protected:
    // The base class is built first, so these settings are created with the fake platform already
    // in place.
    Prefs prefs;
};

TEST_F(HowItWorksStepTest, RowsSayWhatTheStageDoes) {
    prefs.setStartMode(StartMode::both);
    const auto rows = HowItWorksStep::rows(prefs);
    EXPECT_EQ(rows[0].title, prefs.startTitle());
    EXPECT_EQ(rows[0].detail, "The pill shows up. You're in a session.");
    EXPECT_TRUE(rows[1].title.startsWith("Hold ")) << rows[1].title.toStdString();
    EXPECT_TRUE(rows[1].title.endsWith(" and point"));
    EXPECT_TRUE(rows[1].title.contains(HowItWorksStep::stageKeys(prefs).hold))
        << "the same name as the stage's cap";
    EXPECT_EQ(rows[1].detail, "Click a thing, or drag a box around it.");
    EXPECT_EQ(rows[2].title, "Say what's wrong");
    EXPECT_EQ(rows[2].detail, "Type what's off.");
    EXPECT_EQ(rows[3].title, "Send it off");
    EXPECT_EQ(rows[3].detail, "Pick a thread. It goes as one prompt with screenshots.");
}

TEST_F(HowItWorksStepTest, KeysGoByTheirLinuxNames) {
    // The defaults: a double-tap of Super, and Alt held to point.
    prefs.setStartMode(StartMode::both);
    EXPECT_EQ(HowItWorksStep::rows(prefs)[0].title, "Double-tap Super");
    EXPECT_EQ(HowItWorksStep::rows(prefs)[1].title, "Hold Alt and point");
    EXPECT_EQ(HowItWorksStep::stageKeys(prefs).hold, "Alt");
    EXPECT_EQ(HowItWorksStep::stageKeys(prefs).tap, QString("Super"));
    prefs.setStartMode(StartMode::shortcut);
    EXPECT_EQ(HowItWorksStep::rows(prefs)[0].title, "Press Ctrl+Alt+Super+F");

    // No setting brings a Mac key glyph onto the step.
    const QString macGlyphs = QStringLiteral("⌘⌥⌃");
    for (StartMode mode : allCases<StartMode>())
        for (TapKey tap : allCases<TapKey>())
            for (HoldKey hold : allCases<HoldKey>()) {
                prefs.setStartMode(mode);
                prefs.setTapKey(tap);
                prefs.setHoldKey(hold);
                // Without a tap there is no tap cap, and an empty text takes its place. Caps,
                // titles and details are joined so that one search covers all the step shows for
                // this combination.
                QString shown =
                    HowItWorksStep::stageKeys(prefs).hold + HowItWorksStep::stageKeys(prefs).tap.value_or("");
                for (const auto& row : HowItWorksStep::rows(prefs))
                    shown += row.title + row.detail;
                for (QChar c : macGlyphs)
                    EXPECT_FALSE(shown.contains(c)) << shown.toStdString();
            }
}

TEST_F(HowItWorksStepTest, TapCapsOnlyWhenATapStartsTheSession) {
    // The comma expression changes the mode first and then yields the settings, so stageKeys()
    // reads the new mode.
    for (StartMode mode : {StartMode::doubleTap, StartMode::both})
        EXPECT_TRUE(HowItWorksStep::stageKeys((prefs.setStartMode(mode), prefs)).tap.has_value());
    prefs.setStartMode(StartMode::shortcut);
    EXPECT_FALSE(HowItWorksStep::stageKeys(prefs).tap.has_value());
    EXPECT_TRUE(HowItWorksStep::rows(prefs)[0].title.startsWith("Press "));

    // The shown step follows a change of the settings at once.
    HowItWorksStep step(prefs);
    EXPECT_FALSE(step.stage()->keys().tap);
    prefs.setStartMode(StartMode::doubleTap);
    EXPECT_TRUE(step.stage()->keys().tap);
    EXPECT_EQ(step.rowText(0).title, prefs.startTitle());
    const QString before = step.stage()->keys().hold;
    // Picks a key other than the current one, whatever the default is, so the cap has to change.
    prefs.setHoldKey(prefs.holdKey() == HoldKey::shift ? HoldKey::option : HoldKey::shift);
    EXPECT_NE(step.stage()->keys().hold, before);
    EXPECT_TRUE(step.rowText(1).title.contains(step.stage()->keys().hold));
}

TEST_F(HowItWorksStepTest, TheLitRowFollowsThePhase) {
    // The values sit on both sides of the borders: 1.999 is still row 0 and 2.0 already row 1,
    // while 7.999 is the end of the loop and still row 3.
    const std::pair<double, int> cases[] = {{0, 0},   {1.999, 0}, {2.0, 1},  {3.55, 1},
                                            {5.1, 2}, {6.0, 3},   {7.999, 3}};
    for (auto [t, row] : cases)
        EXPECT_EQ(HowItWorksStep::activeRow(t), row) << t;

    HowItWorksStep step(prefs);
    step.resize(440, 536);
    step.setStageTime(1.5);
    step.show();
    // Delivers the pending layout requests; without them the geometry read below could be out of
    // date.
    QCoreApplication::sendPostedEvents();
    const int litHeight = step.rowGeometry(0).height();
    EXPECT_GT(litHeight, step.rowGeometry(1).height()) << "the lit row carries its progress bar";
    // Only the left edge is pinned, as y is compared with itself. 28 + 384 leaves another 28 on
    // the right of the 440 wide step.
    EXPECT_EQ(step.stage()->geometry().topLeft(), QPoint(28, step.stage()->y()));
    EXPECT_EQ(step.stage()->size(), QSize(384, 236));
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first one below it;
    // the gap to the stage is 14, and between rows 2.
    EXPECT_EQ(step.rowGeometry(0).top(), step.stage()->geometry().bottom() + 1 + 14);
    EXPECT_EQ(step.rowGeometry(1).top(), step.rowGeometry(0).bottom() + 1 + 2);

    step.setStageTime(5.1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(step.rowGeometry(2).height(), litHeight) << "the third row is lit now";
    EXPECT_LT(step.rowGeometry(0).height(), litHeight);

    // The image has two pixels per logical unit. Painting uses logical units, but pixelColor()
    // counts real pixels, hence the * 2 on the sampled points below.
    QImage image(step.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Theme::window());
    // DrawChildren leaves out the step's own background, so the fill shows wherever no child
    // paints.
    step.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The pictures land in /tmp for a look by eye.
    image.save(QDir::temp().filePath("snagwise-how-it-works.png"));
    // The lit row stands on a card; the unlit rows have no background.
    const QRect lit = step.rowGeometry(2), quiet = step.rowGeometry(3);
    EXPECT_EQ(image.pixelColor((lit.right() - 4) * 2, (lit.top() + 4) * 2), Theme::card());
    EXPECT_EQ(image.pixelColor((quiet.right() - 4) * 2, (quiet.top() + 4) * 2), Theme::window());
}

} // namespace

// While the loop plays, the stage and the lit row redraw only what changed (the stage skips
// frames that look alike, the row repaints only its bar): what is on screen after a run of
// such frames is what a full redraw of the same moment gives, at every phase.
TEST_F(HowItWorksStepTest, PartialRedrawsLeaveWhatAFullRedrawWouldDraw) {
    QWidget window;
    window.setFixedSize(440, 600);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Theme::window());
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    // The parent window owns the step and deletes it.
    auto* step = new HowItWorksStep(prefs, &window);
    step->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    QScreen* screen = window.screen();
    ASSERT_TRUE(screen);
    // The times must rise and stay below 8, since the loop below waits for the stage to reach
    // them. The last one leaves 0.1 seconds before the wrap, more than a frame of at most 1/24
    // second, so no tick can jump over it.
    for (double until : {1.3, 2.6, 4.4, 5.7, 7.9}) {
        SCOPED_TRACE(until);
        while (step->stage()->time() < until) {
            // One frame at a time with the events run in between, so each partial repaint really
            // reaches the screen instead of being merged with the next.
            fake.advance(step->stage()->frameInterval());
            QCoreApplication::processEvents();
        }
        // grabWindow() reads what the partial repaints left on the screen, while grab() below has
        // the widgets paint themselves anew. Both go to the same format so that the comparison is
        // about colours alone.
        const QImage shown =
            screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), full.size());
        EXPECT_EQ(shown, full);
    }
}
