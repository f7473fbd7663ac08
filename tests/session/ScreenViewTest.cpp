// The session's view of the screen: the window list and its records, the flip between
// the two coordinate spaces, display lookups, the windows a picture keeps, and the capturer.
#include "platform/fake/FakePlatform.h"
#include "session/Coords.h"
#include "session/ReviewableWindows.h"
#include "session/ScreenCapturer.h"
#include "session/ScreenLookup.h"
#include "session/WindowList.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Each test gets its own fake platform, but the ReviewableWindows sets are reached through static
// functions and outlive a test. They are therefore emptied on both sides: before, so no earlier
// entry counts, and after, so none is left for the next suite in the process.
class ScreenViewTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        std::lock_guard guard(ReviewableWindows::lock());
        ReviewableWindows::ids().clear();
        ReviewableWindows::markedOnly().clear();
    }

    FakePlatform fake;
    // Declared after fake, so it is built from a finished fake and destroyed while fake still
    // exists. Swapping the two members would break that order.
    PlatformScope scope{fake};
};

constexpr qint64 kSelf = 4242; // FakeEnvironment's pid

// Builds a record that passes every filter of the window list: ordinary layer, opaque, large
// enough, named. A test then spoils one property, so a dropped window points to that property.
platform::WindowRecord record(qint64 pid, qint64 number, QRectF bounds = QRectF(0, 0, 100, 100)) {
    platform::WindowRecord r;
    r.pid = pid;
    r.number = number;
    r.layer = 0;
    r.alpha = 1.0;
    r.bounds = bounds;
    r.name = QStringLiteral("Window");
    r.ownerName = QStringLiteral("Owner");
    return r;
}

} // namespace

TEST_F(ScreenViewTest, WindowListKeepsOnlyUsableWindows) {
    ReviewableWindows::add(quint32(70));        // own, always kept
    ReviewableWindows::setMarkedOnly(71, true); // own, review panel
    struct Case {
        const char* what;
        std::function<void(platform::WindowRecord&)> change;
        bool kept;
    };
    // The cases pin the limits from both sides. Foreign windows need a layer from 0 to 24, and
    // width and height must exceed 4. A missing alpha counts as visible, while a missing number,
    // layer or bounds drops the window. Own windows must be in one of the two sets; they escape
    // the upper layer limit but not the lower one. That exemption hangs on the pid, so number 70
    // without a pid is still dropped at layer 101. A pid of 2^33 has 32 zero low bits, so cutting
    // it down would yield 0, the value a window without a process carries.
    const std::vector<Case> cases = {
        {"plain window", [](auto&) {}, true},
        // Tk, Motif, plain Xlib and remote windows: no process, yet they cover what is behind.
        {"no pid", [](auto& r) { r.pid.reset(); }, true},
        {"no pid, own window number in ids", [](auto& r) { r.pid.reset(), r.number = 70, r.layer = 101; },
         false},
        {"pid beyond 32 bits", [](auto& r) { r.pid = qint64(1) << 33; }, false},
        {"no number", [](auto& r) { r.number.reset(); }, false},
        {"negative number", [](auto& r) { r.number = -1; }, false},
        {"no layer", [](auto& r) { r.layer.reset(); }, false},
        {"layer 24", [](auto& r) { r.layer = 24; }, true},
        {"layer 25", [](auto& r) { r.layer = 25; }, false},
        {"layer -1", [](auto& r) { r.layer = -1; }, false},
        {"alpha 0.05", [](auto& r) { r.alpha = 0.05; }, false},
        {"alpha 0.06", [](auto& r) { r.alpha = 0.06; }, true},
        {"no alpha", [](auto& r) { r.alpha.reset(); }, true},
        {"no bounds", [](auto& r) { r.bounds.reset(); }, false},
        {"4 wide", [](auto& r) { r.bounds = QRectF(0, 0, 4, 100); }, false},
        {"4 high", [](auto& r) { r.bounds = QRectF(0, 0, 100, 4); }, false},
        {"4.5 wide", [](auto& r) { r.bounds = QRectF(0, 0, 4.5, 100); }, true},
        {"own window in neither set", [](auto& r) { r.pid = kSelf, r.number = 72; }, false},
        {"own window in ids at layer 101", [](auto& r) { r.pid = kSelf, r.number = 70, r.layer = 101; },
         true},
        {"own marked-only window", [](auto& r) { r.pid = kSelf, r.number = 71; }, true},
        {"own window at layer -1", [](auto& r) { r.pid = kSelf, r.number = 70, r.layer = -1; }, false},
    };
    for (const auto& c : cases) {
        auto r = record(900, 5);
        c.change(r);
        // The application lookup is left empty, so fromRecords has to cope without one and the
        // outcome rests on the record and the two sets.
        const auto list = WindowList::fromRecords({r}, kSelf, {});
        EXPECT_EQ(list.size(), c.kept ? 1 : 0) << c.what;
    }
}

TEST_F(ScreenViewTest, WindowRecordNamesAndApplication) {
    // Only pid 900 has a running application. Records of 901 and 902 therefore have nothing to
    // fall back on when their owner name is missing.
    fake.fakeWorkspace.running.append(platform::RunningApp{900, QStringLiteral("org.mozilla.firefox"),
                                                           QStringLiteral("Firefox"), QString()});
    auto named = record(900, 5, QRectF(10, 20, 300, 200));
    auto bare = record(901, 6);
    bare.name = QString();
    bare.ownerName.reset();
    auto unknown = record(902, 7);
    unknown.ownerName.reset();
    auto anonymous = record(900, 8);
    anonymous.ownerName.reset();
    anonymous.name.reset();
    fake.fakeWindowStack.windows = QList<platform::WindowRecord>{named, bare, unknown, anonymous};

    const auto list = WindowList::onScreen();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], (ScreenWindow{5, 900, QRectF(10, 20, 300, 200), QStringLiteral("Owner"),
                                     QStringLiteral("Window"), QStringLiteral("org.mozilla.firefox")}));
    EXPECT_EQ(list[1].title, std::nullopt); // an empty name is no title
    EXPECT_EQ(list[1].appName, std::nullopt);
    EXPECT_EQ(list[2].appName, std::nullopt);
    EXPECT_EQ(list[3].appName, QStringLiteral("Firefox")); // falls back to the application's name
    EXPECT_EQ(list[3].bundleID, QStringLiteral("org.mozilla.firefox"));

    // An absent list, as opposed to an empty one, means the window stack gave no answer; onScreen
    // turns that into an empty result.
    fake.fakeWindowStack.windows.reset();
    EXPECT_TRUE(WindowList::onScreen().isEmpty());
}

TEST_F(ScreenViewTest, WindowWithoutAProcessCoversTheOneBehindAndIsNamedByTheList) {
    int asked = 0;
    // Answers for any pid, 0 included. If the window without a process were looked up, it would
    // wrongly receive this bundle ID, and the counter would read 2.
    auto appOf = [&](qint64 pid) -> std::optional<platform::RunningApp> {
        ++asked;
        return platform::RunningApp{pid, QStringLiteral("org.example.behind"), QStringLiteral("Behind"), {}};
    };
    auto tk = record(0, 5, QRectF(50, 50, 200, 100));
    // Resetting matters: the 0 passed to record is a present pid, whereas this window must have
    // none. In the resulting ScreenWindow the absence shows up as pid 0.
    tk.pid.reset();
    tk.ownerName = QStringLiteral("Wish");
    tk.name = QStringLiteral("Tk fixture");
    auto behind = record(900, 6, QRectF(0, 0, 400, 300));
    // Without an owner name the record depends on the lookup, which is how "Behind" becomes its
    // application name.
    behind.ownerName.reset();
    const auto list = WindowList::fromRecords({tk, behind}, kSelf, appOf);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], (ScreenWindow{5, 0, QRectF(50, 50, 200, 100), QStringLiteral("Wish"),
                                     QStringLiteral("Tk fixture"), std::nullopt}));
    EXPECT_EQ(asked, 1) << "a window without a process was looked up by pid";
    // (60, 60) lies in both windows and the front one wins. (300, 200) is outside the front one,
    // which spans 50 to 250 across and 50 to 150 down, so the search goes on to the window behind.
    EXPECT_EQ(WindowList::top({60, 60}, list)->id, 5u);
    EXPECT_EQ(WindowList::top({300, 200}, list)->appName, QStringLiteral("Behind"));
}

TEST_F(ScreenViewTest, TopIsTheFrontmostWithRightAndBottomEdgesOutside) {
    auto window = [](quint32 id, const QRectF& bounds) {
        ScreenWindow w;
        w.id = id;
        w.pid = 1;
        w.bounds = bounds;
        return w;
    };
    // The list runs front to back, so on the overlap from 50 to 100 the first entry must win.
    const QList<ScreenWindow> list = {window(1, QRectF(0, 0, 100, 100)), window(2, QRectF(50, 50, 200, 200))};
    EXPECT_EQ(WindowList::top({60, 60}, list)->id, 1u);
    EXPECT_EQ(WindowList::top({0, 0}, list)->id, 1u);
    // Window 1 covers 0 up to but not including 100. QRectF::contains counts its right and bottom
    // edges as inside, so using it for the hit test would return window 1 here.
    EXPECT_EQ(WindowList::top({100, 60}, list)->id, 2u); // right edge of the front one
    EXPECT_EQ(WindowList::top({60, 100}, list)->id, 2u);
    // Window 2 ends at 50 + 200 = 250, which is already outside, and window 1 ended at 100.
    EXPECT_FALSE(WindowList::top({250, 100}, list));
    fake.fakeWindowStack.windows = QList<platform::WindowRecord>{record(9, 3, QRectF(0, 0, 20, 20))};
    EXPECT_EQ(WindowList::top({5, 5})->id, 3u); // reads the list itself
}

TEST_F(ScreenViewTest, CropInPixelSpace) {
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const Shot shot{image, QRectF(1440, 0, 1440, 900)}; // a second display at 2×

    // With the margin the area is 30 points wide and starts 5 points inside the display: 1450 - 5
    // - 1440. The scale is 2880 / 1440 = 2, giving 60 pixels from pixel 10. The box says where the
    // requested rectangle lies within the cut, in points rather than pixels.
    const auto cut = shot.crop(QRectF(1450, 10, 20, 20), 5);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->image.size(), QSize(60, 60)); // pixel rectangle (10, 10, 60, 60)
    EXPECT_EQ(cut->box, QRectF(5, 5, 20, 20));

    // The margin of 64 is cut off at the display's left and top edges, leaving 20 + 64 = 84
    // points, or 168 pixels, each way. With no margin left on those sides the box starts at 0.
    const auto edge = shot.crop(QRectF(1440, 0, 20, 20), 64);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->image.size(), QSize(168, 168));
    EXPECT_EQ(edge->box, QRectF(0, 0, 20, 20));

    // Even widened by 64 the rectangle ends at x = 164, far short of this display's left edge at
    // 1440.
    EXPECT_FALSE(shot.crop(QRectF(0, 0, 100, 100), 64)); // off this display even with margin
    EXPECT_FALSE((Shot{image, QRectF(0, 0, 0, 900)}.crop(QRectF(0, 0, 10, 10), 5))); // no size

    // A picture smaller than its bounds × scale: the cut stays inside the picture.
    QImage short_(2880, 1700, QImage::Format_RGB32);
    // The scale comes from the widths, 2880 / 1440 = 2, and serves both axes. 1700 rows then cover
    // only 850 of the 900 points of height.
    const Shot odd{short_, QRectF(0, 0, 1440, 900)};
    // The cut would span rows 1660 to 1740 but stops at 1700, hence 40 high. The box is not
    // shortened with it: it reaches 30 points down in a cut that is 20 points high.
    const auto bottom = odd.crop(QRectF(100, 840, 20, 20), 10);
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->image.size(), QSize(80, 40));
    EXPECT_EQ(bottom->box, QRectF(10, 10, 20, 20));
}

TEST_F(ScreenViewTest, FlipIsItsOwnInverse) {
    const QRectF r(10, 20, 300, 40);
    // The flip is main display height minus y minus the rectangle's height: 900 - 20 - 40 = 840.
    // Applying it again gives 900 - 840 - 40 = 20, so one formula serves both directions. A point
    // has no height to subtract.
    EXPECT_EQ(Coords::appKit(r), QRectF(10, 900 - 60, 300, 40));
    EXPECT_EQ(Coords::appKit(Coords::appKit(r)), r);
    EXPECT_EQ(Coords::quartz(QPointF(5, 0)), QPointF(5, 900));
}

TEST_F(ScreenViewTest, ContainingFallsBackToTheMainDisplay) {
    fake.fakeScreens.list.append(platform::Display{7, QRectF(1440, 0, 1920, 1080), QRectF(), 1.0});
    // The displays meet at x = 1440. A left edge belongs to its display, so 1440 is on the second
    // one and 1439.5 still on the first.
    EXPECT_EQ(ScreenLookup::containing({1440, 500})->id, 7u);
    EXPECT_EQ(ScreenLookup::containing({1439.5, 500})->id, 1u);
    // Moving the main display shows that the fallback follows the main ID and not the first entry
    // in the list.
    fake.fakeScreens.mainID = 7;
    EXPECT_EQ(ScreenLookup::containing({-50, -50})->id, 7u);
    EXPECT_EQ(ScreenLookup::displayID(platform::Display{}), 7u);
    fake.fakeScreens.list.clear();
    EXPECT_FALSE(ScreenLookup::containing({0, 0}));
}

TEST_F(ScreenViewTest, PicturesKeepOnlyReviewableWindows) {
    ReviewableWindows::add(quint32(10));
    ReviewableWindows::setMarkedOnly(11, true);
    const QList<platform::ShareableWindow> windows = {
        {12, kSelf, QRectF(0, 0, 50, 50)},       // the pill: never
        {11, kSelf, QRectF(500, 500, 300, 300)}, // expanded review panel
        {10, kSelf, QRectF(0, 0, 300, 300)},     // status popover
    };
    // Without a mark only windows in ids are kept. A marked-only window joins when the mark
    // overlaps it, as (600, 600) does with 500 to 800. Window 10 stays even where the mark misses
    // it, and the result keeps the order of the input.
    EXPECT_EQ(ReviewableWindows::kept(windows, std::nullopt), QList<quint32>{10});
    EXPECT_EQ(ReviewableWindows::kept(windows, QRectF(0, 0, 20, 20)), QList<quint32>{10});
    EXPECT_EQ(ReviewableWindows::kept(windows, QRectF(600, 600, 20, 20)), (QList<quint32>{11, 10}));
    ReviewableWindows::setMarkedOnly(11, false);
    EXPECT_EQ(ReviewableWindows::kept(windows, QRectF(600, 600, 20, 20)), QList<quint32>{10});
}

TEST_F(ScreenViewTest, AddingAWindowTwiceKeepsOneEntryUntilItCloses) {
    QWidget hidden;
    ReviewableWindows::add(&hidden); // no window number yet
    EXPECT_TRUE(ReviewableWindows::ids().isEmpty());

    QWidget window;
    window.show();
    const quint32 n = ReviewableWindows::number(&window);
    ASSERT_GT(n, 0u);
    ReviewableWindows::add(&window);
    ReviewableWindows::add(&window);
    EXPECT_EQ(ReviewableWindows::ids(), QSet<quint32>{n});
    // The set alone would hide a second registration, since it holds each number once. Counting
    // the widget's children shows that the repeated add attached no second observer.
    EXPECT_EQ(window.findChildren<QObject*>().size(), 1); // one observer
    EXPECT_TRUE(ReviewableWindows::listed(n));
    // The widget lives on the stack and still exists after closing, so the entry has to go on the
    // close itself and not on destruction.
    window.close();
    EXPECT_TRUE(ReviewableWindows::ids().isEmpty());
}

namespace {
// Runs one capture to its end. The callback writes to a local by reference, so the fake's queue
// must be drained before returning. If no result arrives, the test is marked failed and a default
// result goes back, which avoids reading an empty optional.
ScreenCapturer::Result take(FakePlatform& fake, QPointF at, std::optional<QRectF> mark = std::nullopt) {
    std::optional<ScreenCapturer::Result> out;
    ScreenCapturer::shot(at, mark, [&](ScreenCapturer::Result r) { out = std::move(r); });
    EXPECT_FALSE(out) << "the result comes on a later turn";
    fake.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(ScreenCapturer::Result{});
}
} // namespace

TEST_F(ScreenViewTest, ShotOfTheDisplayUnderThePoint) {
    auto& cap = fake.fakeScreenCapture;
    fake.fakeScreens.list[0].scale = 1.5;
    // 1440.7 × 1.5 = 2161.05, cut to 2161; truncating the width first would give 2160. The shot's
    // bounds still come from the screen list, so they stay at 1440.
    cap.content.displays[0].width = 1440.7;
    cap.content.apps = {{kSelf, QStringLiteral("snagwise")}, {77, QStringLiteral("other")}};
    cap.content.windows = {{10, kSelf, QRectF(0, 0, 10, 10)}, {11, kSelf, QRectF(0, 0, 10, 10)}};
    ReviewableWindows::add(quint32(10));
    ReviewableWindows::setMarkedOnly(11, true);

    // The mark overlaps window 11, so that marked-only window is excepted along with window 10.
    // The filter excludes the whole own application and then lets these two back in; application
    // 77 is untouched.
    const auto result = take(fake, {100, 100}, QRectF(5, 5, 10, 10));
    ASSERT_TRUE(result.shot) << result.errorMessage().toStdString();
    EXPECT_EQ(result.shot->bounds, QRectF(0, 0, 1440, 900));
    EXPECT_EQ(cap.lastSize, QSize(2161, 1350)); // truncated
    EXPECT_EQ(result.shot->image.size(), QSize(2161, 1350));
    EXPECT_EQ(cap.lastFilter.displayID, 1u);
    EXPECT_EQ(cap.lastFilter.excludedApps, QList<qint64>{kSelf});
    EXPECT_EQ(cap.lastFilter.exceptedWindows, (QList<quint32>{10, 11}));
}

// The failures run in sequence on one fake, so each step must undo the previous one or its message
// would come from the wrong cause.
TEST_F(ScreenViewTest, ShotFailures) {
    auto& cap = fake.fakeScreenCapture;
    cap.granted = false;
    auto r = take(fake, {100, 100});
    EXPECT_FALSE(r.shot);
    EXPECT_EQ(r.errorMessage(), ScreenCapturer::noPermissionMessage);
    EXPECT_EQ(cap.requests, 1);
    EXPECT_EQ(cap.captures, 0);

    cap.granted = true;
    cap.content.displays[0].id = 99; // the display is not shareable
    EXPECT_EQ(take(fake, {100, 100}).errorMessage(), QStringLiteral("Can't find the display to capture."));

    cap.content.displays[0].id = 1;
    cap.failure = QStringLiteral("The display went to sleep.");
    EXPECT_EQ(take(fake, {100, 100}).errorMessage(), QStringLiteral("The display went to sleep."));

    cap.failure.reset();
    cap.contentFailure = QStringLiteral("No content.");
    EXPECT_EQ(take(fake, {100, 100}).errorMessage(), QStringLiteral("No content."));

    // The content failure is still set here. Getting the no-display message shows that the display
    // is looked up before the shareable content is reported on.
    fake.fakeScreens.list.clear();
    EXPECT_EQ(take(fake, {100, 100}).errorMessage(), ScreenCapturer::noDisplayMessage);
}
