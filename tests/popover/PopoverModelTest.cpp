/*
 * Checks the popover's model without building a view: page names, permission flags, page changes,
 * the spring curve and the actions that reach the platform. The fixture tests set values on the
 * fakes, call the model, then read its state, its signals or what the fakes recorded. A value
 * changed on a fake reaches an existing model through refreshPermissions(), and a page asked for
 * with go() arrives once the fake queue has run, so the order of these calls matters.
 */
#include "PopoverFixture.h"

#include "core/RawValue.h"

#include <QDir>

using ModelTest = PopoverFixture;

// The list is built from allCases, so the order of the cases is checked along with their names.
// Lookup is exact: another letter case, another separator or a leading space finds nothing.
TEST(PopoverPage, RawValuesAreTheCaseNames) {
    QStringList raws;
    for (PopoverPage page : allCases<PopoverPage>())
        raws << rawValue(page);
    EXPECT_EQ(raws, (QStringList{"home", "shortcuts", "sendTo", "permissions", "general"}));
    EXPECT_EQ(fromRawValue<PopoverPage>(QStringLiteral("sendTo")), PopoverPage::sendTo);
    for (const char* other : {"sendto", "SendTo", "send-to", "send_to", " sendTo", ""})
        EXPECT_FALSE(fromRawValue<PopoverPage>(QString::fromLatin1(other))) << other;
}

TEST_F(ModelTest, StartsFromThePlatformsPermissions) {
    fake.fakeAccessibility.desktopOn = false;
    fake.fakeScreenCapture.granted = true;
    // The fixture built its own model in SetUp, before the fakes were changed, so a second one is
    // needed to see the starting values.
    PopoverModel m;
    EXPECT_FALSE(m.accessibility()) << "the desktop's switch is part of the permission";
    EXPECT_TRUE(m.screenRecording());
    EXPECT_EQ(m.page(), PopoverPage::home);
    EXPECT_TRUE(m.forward());
    EXPECT_FALSE(m.sessionActive());
    EXPECT_FALSE(m.frozen);
}

TEST_F(ModelTest, PermissionsNeededCountsTheMissingOnes) {
    // Each entry is accessibility, screen recording and the expected count: {false, true, 1} has
    // one flag missing, {false, false, 2} both.
    const QList<std::tuple<bool, bool, int>> cases{
        {true, true, 0}, {false, true, 1}, {true, false, 1}, {false, false, 2}};
    for (auto [ax, screen, needed] : cases) {
        model->setAccessibility(ax);
        model->setScreenRecording(screen);
        EXPECT_EQ(model->permissionsNeeded(), needed);
    }
}

TEST_F(ModelTest, RefreshPublishesOnlyChangesAndLeavesFrozenFlagsAlone) {
    fake.fakeAccessibility.trusted = true;
    fake.fakeScreenCapture.granted = false;
    // Brings the model in line with the fakes before the counters are connected, so a change made
    // here is not counted.
    model->refreshPermissions();
    int ax = 0, screen = 0;
    QObject::connect(model.get(), &PopoverModel::accessibilityChanged, [&] { ++ax; });
    QObject::connect(model.get(), &PopoverModel::screenRecordingChanged, [&] { ++screen; });
    model->refreshPermissions();
    model->refreshPermissions();
    EXPECT_EQ(ax, 0);
    EXPECT_EQ(screen, 0);

    fake.fakeScreenCapture.granted = true;
    model->refreshPermissions();
    EXPECT_EQ(ax, 0);
    EXPECT_EQ(screen, 1);
    EXPECT_TRUE(model->screenRecording());

    // The trusted flag stays true; the desktop's switch alone takes the permission away.
    fake.fakeAccessibility.desktopOn = false;
    model->refreshPermissions();
    EXPECT_EQ(ax, 1);
    EXPECT_FALSE(model->accessibility());

    // Both fakes now disagree with the model. The sum stays at 2, one signal from each of the two
    // changes above.
    model->frozen = true;
    fake.fakeAccessibility.desktopOn = true;
    fake.fakeScreenCapture.granted = false;
    model->refreshPermissions();
    EXPECT_FALSE(model->accessibility());
    EXPECT_TRUE(model->screenRecording());
    EXPECT_EQ(ax + screen, 2);
}

TEST_F(ModelTest, GoSetsTheDirectionFirstAndThePageOnTheNextTurn) {
    QStringList order;
    QObject::connect(model.get(), &PopoverModel::forwardChanged, [&] { order << QStringLiteral("forward"); });
    QObject::connect(model.get(), &PopoverModel::pageChanged, [&] { order << QStringLiteral("page"); });
    model->go(PopoverPage::shortcuts, true);
    EXPECT_EQ(model->page(), PopoverPage::home) << "the page waits for the next turn";
    fake.runUntilIdle();
    EXPECT_EQ(model->page(), PopoverPage::shortcuts);
    EXPECT_EQ(model->motion(), PopoverModel::Motion::spring);

    // The direction changes at once while the old page is still current, so a view already knows
    // which way to move when the page signal comes.
    model->go(PopoverPage::home, false);
    EXPECT_FALSE(model->forward());
    EXPECT_EQ(model->page(), PopoverPage::shortcuts);
    fake.runUntilIdle();
    EXPECT_EQ(model->page(), PopoverPage::home);
    // The first go() passed true, which forward() already held, so it sent no forward signal:
    // three entries for two calls.
    EXPECT_EQ(order, (QStringList{"page", "forward", "page"}));

    fake.fakeWorkspace.reduceMotionOn = true;
    model->go(PopoverPage::general, true);
    fake.runUntilIdle();
    EXPECT_EQ(model->page(), PopoverPage::general);
    EXPECT_EQ(model->motion(), PopoverModel::Motion::none);

    // Setting the page directly never moves.
    fake.fakeWorkspace.reduceMotionOn = false;
    // This go() runs with motion allowed and leaves the motion at spring, so the none checked
    // below comes from setPage() and is not left over from reduced motion.
    model->go(PopoverPage::home, false);
    fake.runUntilIdle();
    model->setPage(PopoverPage::permissions);
    EXPECT_EQ(model->motion(), PopoverModel::Motion::none);
}

TEST(PopoverSpring, StartsAtRestAndSettlesOnTheTarget) {
    EXPECT_DOUBLE_EQ(PopoverModel::spring(0), 0);
    // A slide that stops at springSettle has to end on its target, not just near it.
    EXPECT_DOUBLE_EQ(PopoverModel::spring(PopoverModel::springSettle), 1);
    double previous = 0;
    double peak = 0;
    for (double t = 0.01; t < PopoverModel::springSettle; t += 0.01) {
        const double s = PopoverModel::spring(t);
        // Rising is required early on only. Later the curve may pass the target and come back,
        // which the peak covers.
        if (t < 0.15) {
            EXPECT_GT(s, previous) << t;
        }
        previous = s;
        peak = std::max(peak, s);
    }
    EXPECT_GT(PopoverModel::spring(0.1), 0.5) << "a response of 0.32 s is mostly there in a third of it";
    EXPECT_LT(peak, 1.01) << "damping 0.92 barely overshoots";
    EXPECT_NEAR(PopoverModel::spring(0.5), 1, 0.01);
}

TEST_F(ModelTest, OpenFolderMakesTheRootAndOpensIt) {
    const QString root = home.file(QStringLiteral(".snagwise"));
    // The folder must be missing first, or its existence afterwards would prove nothing about
    // openFolder().
    ASSERT_FALSE(QDir(root).exists());
    PopoverModel::openFolder();
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_EQ(fake.fakeWorkspace.openedPaths, QStringList{root});
    EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty());
}

TEST_F(ModelTest, AllowAccessibilitySwitchesTheDesktopOnOrSaysWhatToStart) {
    fake.fakeAccessibility.desktopOn = false;
    PopoverModel::allowAccessibility();
    EXPECT_EQ(fake.fakeAccessibility.prompts, 1);
    EXPECT_TRUE(fake.fakeAccessibility.desktopOn);
    EXPECT_TRUE(fake.fakeDialogs.alerts.isEmpty());

    // The switch goes off again and the fake now refuses to turn it on. The refusal's text has to
    // reach both the alert and the log.
    fake.fakeAccessibility.desktopOn = false;
    fake.fakeAccessibility.enableRefusal = QStringLiteral("Start the accessibility bus.");
    PopoverModel::allowAccessibility();
    ASSERT_EQ(fake.fakeDialogs.alerts.size(), 1);
    EXPECT_EQ(fake.fakeDialogs.alerts.first().text, "Start the accessibility bus.");
    EXPECT_TRUE(fake.fakeLog.lines().join(u'\n').contains(QStringLiteral("Start the accessibility bus.")));

    PopoverModel::allowScreenRecording();
    EXPECT_EQ(fake.fakeScreenCapture.requests, 1);
    EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty()) << "no settings link of another system is opened";
}
