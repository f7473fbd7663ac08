/*
 * Checks the settings pages, Shortcuts, Send to, Permissions and General, by driving their
 * controls and reading back the preferences, the model and the fakes. It also works the other way:
 * a preference or a configuration file changes under an open page, and the page has to follow. The
 * Send-to tests feed the channel check from a ChannelWorld and move its ticks with the fake clock.
 * The last part changes controls on an open page and measures whether their rows still hold them.
 */
#include "PopoverFixture.h"

#include "controls/Buttons.h"
#include "controls/Chips.h"
#include "controls/Rows.h"
#include "controls/ShortcutRecorder.h"
#include "controls/Slider.h"
#include "controls/Tiles.h"
#include "delivery/Channel.h"
#include "popover/ChannelCheck.h"
#include "popover/PageRules.h"
#include "popover/SendToPage.h"
#include "popover/SettingsPages.h"
#include "popover/ShortcutsPage.h"
#include "popover/StatusPopover.h"
#include "style/Theme.h"

#include <QFile>
#include <QHash>
#include <sys/stat.h>

namespace {

// Keeps the order of the rows, so comparing the result checks their order as well as their titles.
QStringList titles(const QList<SWRow*>& rows) {
    QStringList out;
    for (SWRow* r : rows)
        out << r->title();
    return out;
}

// Every settings row is at least the kit's row height.
void expectRowHeights(QWidget& page) {
    // The search goes through all levels of the page. Rows hidden within it are skipped, since
    // they need not have been given a height.
    for (SWRow* row : page.findChildren<SWRow*>())
        if (row->isVisibleTo(&page)) {
            EXPECT_GE(row->height(), 40) << row->title().toStdString();
        }
}

} // namespace

// ---- Shortcuts ----

using ShortcutsTest = PopoverFixture;

TEST_F(ShortcutsTest, RowsPerStartModeWithTheirDividers) {
    PushedPage page(*model, QStringLiteral("Shortcuts"), new ShortcutsPage(prefs));
    // The cast relies on content() returning the very widget handed to PushedPage above.
    auto* shortcuts = static_cast<ShortcutsPage*>(page.content());
    // The two lists run in parallel, one divider flag per row. The first row of a card has none,
    // whichever row that is in the mode.
    struct Case {
        StartMode mode;
        QStringList rows;
        QList<bool> dividers;
    };
    const QList<Case> cases{
        {StartMode::doubleTap, {"Double-tap", "Speed"}, {false, true}},
        {StartMode::shortcut, {"Shortcut"}, {false}},
        {StartMode::both, {"Double-tap", "Speed", "Shortcut"}, {false, true, true}},
    };
    for (const Case& c : cases) {
        prefs.setStartMode(c.mode);
        // Rows dropped by the mode change may still wait for deferred deletion. Delivering it now
        // keeps them out of the later searches through the page's children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<SWRow*> rows = shortcuts->startRows();
        EXPECT_EQ(titles(rows), c.rows) << rawValue(c.mode).toStdString();
        QList<bool> dividers;
        for (SWRow* r : rows)
            dividers << r->divider();
        EXPECT_EQ(dividers, c.dividers) << rawValue(c.mode).toStdString();
        layOut(page);
        picture(page, QStringLiteral("shortcuts-") + rawValue(c.mode));
        EXPECT_EQ(page.width(), 344);
        EXPECT_EQ(page.backButton()->height(), 26);
        EXPECT_EQ(rectIn(shortcuts, &page).top(), 44 + 2) << "title bar, then the content's top padding";
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a page 200
        // high, content whose bottom is 187 leaves 200 - 187 - 1 = 12.
        EXPECT_EQ(page.height() - rectIn(shortcuts, &page).bottom() - 1, 12);
        expectRowHeights(page);
    }
    // The loop ended in the mode with both ways to start, which is the third segment. Clicking
    // segment 0 then has to reach the preferences.
    EXPECT_EQ(shortcuts->modeControl()->selectedIndex(), 2);
    shortcuts->modeControl()->clickSegment(0);
    EXPECT_EQ(prefs.startMode(), StartMode::doubleTap);
    EXPECT_FALSE(shortcuts->startRecorder()) << "the start shortcut's row went";
    ASSERT_TRUE(prefs.startShortcut()) << "and the shortcut stays stored";

    QStringList review;
    // Direct children only, so a row nested inside another control would not be listed.
    for (SWRow* r : shortcuts->reviewCard()->findChildren<SWRow*>(QString(), Qt::FindDirectChildrenOnly))
        review << r->title();
    EXPECT_EQ(review, (QStringList{"Hold to select", "Review panel", "Send"}));
    auto* caps = shortcuts->reviewCard()->findChild<Caps*>();
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->keys(), PageRules::sendKeys());
}

TEST_F(ShortcutsTest, RecordersCheckAgainstTheOtherShortcutInEveryMode) {
    // Both shortcuts are dereferenced below, so the defaults must provide them.
    ASSERT_TRUE(prefs.startShortcut() && prefs.reviewShortcut());
    ShortcutsPage page(prefs);
    const Shortcut start = *prefs.startShortcut();
    const Shortcut review = *prefs.reviewShortcut();
    for (StartMode mode : allCases<StartMode>()) {
        prefs.setStartMode(mode);
        // The start shortcut stays reserved even in double-tap mode, where its own row is not
        // shown. Otherwise the two could clash once the mode is switched back.
        EXPECT_EQ(ShortcutRecorder::refusal(start, page.reviewRecorder()->others()),
                  start.display() + QStringLiteral(" already starts a session"))
            << rawValue(mode).toStdString();
        // There is no start recorder in double-tap mode, so the reverse check runs in the other
        // modes.
        if (page.startRecorder()) {
            EXPECT_EQ(ShortcutRecorder::refusal(review, page.startRecorder()->others()),
                      review.display() + QStringLiteral(" already opens the review panel"));
        }
    }
    // A changed shortcut is what the other recorder checks from then on.
    const Shortcut moved{2, Shortcut::control | Shortcut::command, QStringLiteral("D")};
    // The page stays open while the preference changes. The moved shortcut is refused from here
    // on, and the old one is free again.
    prefs.setStartShortcut(moved);
    EXPECT_TRUE(ShortcutRecorder::refusal(moved, page.reviewRecorder()->others()));
    EXPECT_FALSE(ShortcutRecorder::refusal(start, page.reviewRecorder()->others()));
    // With no review shortcut stored, the start recorder has nothing to refuse. The loop's last
    // mode is still set here, and it has to be one that shows the start recorder.
    prefs.setReviewShortcut(std::nullopt);
    EXPECT_FALSE(ShortcutRecorder::refusal(review, page.startRecorder()->others()));
}

TEST_F(ShortcutsTest, SpeedSliderStoresItsEndsExactly) {
    prefs.setStartMode(StartMode::doubleTap);
    ShortcutsPage page(prefs);
    // The slider needs its geometry before a drag, because positions are measured against its
    // laid-out row.
    layOut(page);
    SWSlider* speed = page.speedSlider();
    ASSERT_TRUE(speed);
    // Both drags end 50 beyond the slider's row, so the value has to stop at the end of its range.
    speed->dragTo(-50);
    // A plain EXPECT_EQ on doubles: the end must be stored as exactly 0.2, with no rounding left
    // over from turning a position into a value.
    EXPECT_EQ(prefs.tapInterval(), 0.2);
    speed->dragTo(speed->sliderRow().right() + 50);
    EXPECT_EQ(prefs.tapInterval(), 0.6);
    EXPECT_EQ(speed->caption(), "0.60 s");
}

// ---- Send to ----

namespace {

// The channel's answers, set by the test.
struct ChannelWorld {
    QString config;
    QList<qint32> pids;
    QHash<qint32, QStringList> args;
    // Counts how often the process list is asked for, which tells the tests whether a check ran.
    int hubQueries = 0;
    // The callbacks read this object when they are called, so a test can change a field under an
    // open page and the next check sees it. It also means the object must stay in place for as
    // long as a page may call them.
    ChannelCheck::Sources sources() {
        return {[this] { return config; },
                [this] {
                    ++hubQueries;
                    return pids;
                },
                [this](qint32 pid) { return args.value(pid); }};
    }
};

class SendToTest : public PopoverFixture {
protected:
    ChannelWorld world;
    void SetUp() override {
        PopoverFixture::SetUp();
        // The remembered configuration belongs to the process and not to a page, so it is dropped
        // before each test. Otherwise one test could see what an earlier one read.
        ChannelCheck::forgetConfig();
        world.config = home.file(QStringLiteral(".claude.json"));
    }
    // Replaces the whole file. It is closed when f goes out of scope, so the new content is
    // complete on return. A failed ASSERT leaves this helper but not the calling test.
    void writeConfig(const QByteArray& json) {
        QFile f(world.config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }
};

} // namespace

TEST_F(SendToTest, OnlyClaudeInstalled) {
    // Installed apps are settled before the page is built, since the rows and the channel card
    // depend on them.
    install({AppID::claude});
    PushedPage page(*model, QStringLiteral("Send to"), new SendToPage(prefs, world.sources()));
    auto* sendTo = static_cast<SendToPage*>(page.content());
    layOut(page);
    // Lets the work queued by showing the page finish before its rows are read.
    fake.runUntilIdle();
    picture(page, QStringLiteral("sendto-claude"));
    for (AppID app : {AppID::kestrel, AppID::codex}) {
        EXPECT_EQ(sendTo->appRow(app)->detail(), "Not installed.");
        EXPECT_DOUBLE_EQ(sendTo->appRowOpacity(app), 0.55);
        EXPECT_FALSE(sendTo->appSwitch(app)->isEnabled());
        EXPECT_FALSE(sendTo->appSwitch(app)->isOn());
    }
    EXPECT_TRUE(sendTo->appSwitch(AppID::claude)->isOn());
    EXPECT_FALSE(sendTo->appSwitch(AppID::claude)->isEnabled()) << "the only app shown stays";
    EXPECT_DOUBLE_EQ(sendTo->appRowOpacity(AppID::claude), 1.0);
    // The divider belongs to the lower of two rows, so the first app has none.
    EXPECT_FALSE(sendTo->appRow(AppID::kestrel)->divider());
    EXPECT_TRUE(sendTo->appRow(AppID::codex)->divider());
    EXPECT_EQ(sendTo->appRow(AppID::codex)->inset(), 52);
    EXPECT_TRUE(sendTo->channelSection()) << "Claude Code is installed";
    expectRowHeights(page);
}

TEST_F(SendToTest, SwitchingAppsOffAndBackOn) {
    install({AppID::codex, AppID::claude});
    SendToPage page(prefs, world.sources());
    layOut(page);
    EXPECT_TRUE(page.appSwitch(AppID::codex)->isEnabled());
    EXPECT_TRUE(page.appSwitch(AppID::claude)->isEnabled());
    // Hiding Codex leaves Claude as the one visible app. Its switch is then locked, so the user
    // cannot hide the last one.
    page.appSwitch(AppID::codex)->click();
    EXPECT_EQ(prefs.hiddenApps(), QSet<AppID>{AppID::codex});
    EXPECT_FALSE(page.appSwitch(AppID::claude)->isEnabled());
    EXPECT_TRUE(page.appSwitch(AppID::codex)->isEnabled()) << "a hidden app can come back";
    ASSERT_EQ(page.openingPopup()->options().size(), 1);
    EXPECT_EQ(page.openingPopup()->options().first().value, AppID::claude);

    // Everything hidden (an app was removed meanwhile): the fallback app can be shown again.
    prefs.setHiddenApps({AppID::codex, AppID::claude});
    // Codex is in the hidden set and is still returned, because the list of visible apps never
    // comes back empty here. Its switch therefore shows off, yet must stay enabled, or there would
    // be no way out of this state.
    EXPECT_EQ(prefs.visibleApps(), QList<AppID>{AppID::codex});
    EXPECT_FALSE(page.appSwitch(AppID::codex)->isOn());
    ASSERT_TRUE(page.appSwitch(AppID::codex)->isEnabled());
    page.appSwitch(AppID::codex)->click();
    // The click takes Codex alone out of the set; Claude stays hidden.
    EXPECT_EQ(prefs.hiddenApps(), QSet<AppID>{AppID::claude});
    EXPECT_TRUE(page.appSwitch(AppID::codex)->isOn());
}

TEST_F(SendToTest, OpeningMenuListsTheVisibleAppsOnly) {
    install({AppID::kestrel, AppID::codex, AppID::claude});
    prefs.setDefaultApp(AppID::codex);
    // The default app itself is hidden, so the menu cannot show the stored choice.
    prefs.setHiddenApps({AppID::codex});
    SendToPage page(prefs, world.sources());
    QList<AppID> listed;
    for (const auto& o : page.openingPopup()->options()) {
        listed << o.value;
        EXPECT_EQ(o.app, o.value);
        EXPECT_FALSE(o.symbol);
    }
    EXPECT_EQ(listed, (QList<AppID>{AppID::kestrel, AppID::claude}));
    EXPECT_EQ(page.openingPopup()->shownIndex(), 0) << "the hidden default shows the first visible app";
    EXPECT_EQ(prefs.defaultApp(), AppID::codex) << "without changing the default";
    // The index counts the listed apps, here Kestrel and Claude, so 1 means Claude. Counted over
    // all installed apps it would have been Codex.
    page.openingPopup()->chooseOption(1);
    EXPECT_EQ(prefs.defaultApp(), AppID::claude);
}

TEST_F(SendToTest, NoChannelCardOrCheckWithoutClaude) {
    install({AppID::codex});
    SendToPage page(prefs, world.sources());
    layOut(page);
    // Ten seconds would hold several checks if any were running, as the other tests see one within
    // two seconds.
    fake.advance(10);
    EXPECT_FALSE(page.channelSection());
    EXPECT_FALSE(page.checking());
    EXPECT_EQ(world.hubQueries, 0);
    EXPECT_EQ(ChannelCheck::configReads(), 0);
}

TEST_F(SendToTest, ChannelStepsAndConnectionCountOffTheMainThread) {
    install({AppID::claude});
    // The file is valid and has a server, but not this one, so the channel must not count as
    // added.
    writeConfig(R"({"mcpServers": {"other": {}}})");
    // Process ids 100 and 300 appear twice. Counted once each, 100 and 200 carry the channel
    // argument, 200 in its "--x=" form, and 300 is a plain shell, so the expected count is 2.
    world.pids = {100, 300, 200, 300, 100};
    world.args = {
        {100, {"claude", "server:snagwise"}}, {200, {"claude", "--x=server:snagwise"}}, {300, {"zsh"}}};
    SendToPage page(prefs, world.sources());
    layOut(page);
    fake.runUntilIdle();
    EXPECT_FALSE(page.channelAdded());
    EXPECT_TRUE(page.channelSteps()->isVisibleTo(&page));
    ASSERT_EQ(page.commands().size(), 2);
    EXPECT_EQ(page.commands()[0]->command(), Channel::addCommand());
    EXPECT_EQ(page.commands()[1]->command(), PageRules::startCommand());
    // Showing the page has read the configuration, but the process list is left for the first
    // tick.
    EXPECT_EQ(page.connected(), 0) << "the count waits for the first tick";
    EXPECT_EQ(world.hubQueries, 0);
    picture(page, QStringLiteral("sendto-steps"));

    // The padding makes the new file differ in size too, so noticing the change need not rest on
    // its modification time alone.
    writeConfig(R"({"mcpServers": {"snagwise": {"command": "/usr/bin/snagwise", "args": ["--channel"]}},)"
                R"( "padding": "more bytes"})");
    fake.advance(2.0);
    EXPECT_TRUE(page.channelAdded());
    EXPECT_EQ(page.connected(), 2);
    EXPECT_FALSE(page.channelSteps()->isVisibleTo(&page));
    // Once the channel is added, the add command goes and the start command stays.
    ASSERT_EQ(page.commands().size(), 1);
    EXPECT_EQ(page.channelRow()->detail(),
              "Send straight in through a channel (research preview). Connected now: 2.");
    layOut(page);
    picture(page, QStringLiteral("sendto-connected"));

    // An unchanged file is not read again.
    const int reads = ChannelCheck::configReads();
    fake.advance(6.0);
    EXPECT_EQ(ChannelCheck::configReads(), reads);
    // One query came with the first two seconds and three more with the next six, which makes at
    // least four. The processes are asked for again although the file is not read again.
    EXPECT_GE(world.hubQueries, 4);

    // With nobody connected the sentence about the count disappears from the row; it does not say
    // 0.
    world.pids.clear();
    fake.advance(2.0);
    EXPECT_EQ(page.connected(), 0);
    EXPECT_EQ(page.channelRow()->detail(), "Send straight in through a channel (research preview).");

    page.hide();
    // Taken after hide(), so a query made up to that moment does not count against the check
    // below.
    const int queries = world.hubQueries;
    fake.advance(10);
    EXPECT_EQ(world.hubQueries, queries) << "no checks while the page is off screen";
}

// An entry that starts something else (a build that is gone, other arguments) makes
// Claude Code fail to connect and refuses the add command ("already exists"): the card
// says so and offers the remove command before the add command.
TEST_F(SendToTest, EntryThatPointsElsewhereOffersRemoveThenAdd) {
    install({AppID::claude});
    // Fixes the path that an entry is compared with. The entry written next has the right
    // arguments, so its command path alone makes it point elsewhere.
    fake.fakeEnv.setExecutablePath(home.file(QStringLiteral("snagwise")));
    writeConfig(R"({"mcpServers": {"snagwise": {"command": "/gone/snagwise", "args": ["--channel"]}}})");
    SendToPage page(prefs, world.sources());
    layOut(page);
    fake.runUntilIdle();
    EXPECT_EQ(page.channelRegistration(), Channel::Registration::elsewhere);
    EXPECT_FALSE(page.channelAdded());
    ASSERT_TRUE(page.channelStatus()->isVisibleTo(&page));
    EXPECT_EQ(page.channelStatus()->text(), QStringLiteral("Points elsewhere"));
    EXPECT_FALSE(page.channelStatus()->ok());
    EXPECT_TRUE(page.channelSteps()->isVisibleTo(&page));
    // The order matters to the user: the old entry has to be removed before the add command can
    // succeed.
    ASSERT_EQ(page.commands().size(), 3);
    EXPECT_EQ(page.commands()[0]->command(), QStringLiteral("claude mcp remove --scope user snagwise"));
    EXPECT_EQ(page.commands()[1]->command(), Channel::addCommand());
    EXPECT_EQ(page.commands()[2]->command(), PageRules::startCommand());
    layOut(page);
    picture(page, QStringLiteral("sendto-elsewhere"));

    // Re-added for this executable: "Added", and only the start command is left.
    writeConfig(QStringLiteral(R"({"mcpServers": {"snagwise": {"command": "%1", "args": ["--channel"]}}})")
                    .arg(home.file(QStringLiteral("snagwise")))
                    .toUtf8());
    // One check interval, enough for the open page to pick up the rewritten file by itself.
    fake.advance(2.0);
    EXPECT_TRUE(page.channelAdded());
    EXPECT_EQ(page.channelStatus()->text(), QStringLiteral("Added"));
    EXPECT_TRUE(page.channelStatus()->ok());
    ASSERT_EQ(page.commands().size(), 1);

    // Taken out: no label, the add command without the remove command.
    writeConfig(R"({"mcpServers": {}})");
    fake.advance(2.0);
    // Without an entry there is nothing to remove, so two commands remain: add, then start.
    EXPECT_FALSE(page.channelStatus()->isVisibleTo(&page));
    ASSERT_EQ(page.commands().size(), 2);
    EXPECT_EQ(page.commands()[0]->command(), Channel::addCommand());
}

TEST_F(SendToTest, UnreadableConfigurationReadsAsNotRegistered) {
    // Broken JSON, valid JSON that is not an object, and an empty file. None of them may count as
    // an entry.
    for (const QByteArray& bad : {QByteArray("{not json"), QByteArray("[1, 2]"), QByteArray()}) {
        writeConfig(bad);
        EXPECT_FALSE(ChannelCheck::registered(world.config));
    }
    EXPECT_FALSE(ChannelCheck::registered(home.file(QStringLiteral("missing.json"))));
    // A FIFO in its place never holds up the check.
    const QString fifo = home.file(QStringLiteral("fifo.json"));
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a check that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(ChannelCheck::registered(fifo));
}

// ---- Permissions and General ----

using SettingsTest = PopoverFixture;

TEST_F(SettingsTest, PermissionsRowsShowAllowedOrAllow) {
    // Sets the flags on the model directly, so one row of each kind is shown whatever the fakes
    // report.
    model->setAccessibility(true);
    model->setScreenRecording(false);
    PushedPage page(*model, QStringLiteral("Permissions"), new PermissionsPage(*model));
    auto* permissions = static_cast<PermissionsPage*>(page.content());
    layOut(page);
    picture(page, QStringLiteral("permissions-one"));
    EXPECT_EQ(permissions->accessibilityRow()->title(), "Accessibility");
    EXPECT_FALSE(permissions->accessibilityRow()->divider());
    EXPECT_TRUE(permissions->screenRecordingRow()->divider());
    EXPECT_EQ(permissions->screenRecordingRow()->inset(), 52);
    EXPECT_TRUE(PermissionsPage::showsAllowed(permissions->accessibilityRow()));
    // Null is what allowButton() gives when the row has no button, so the button is asserted
    // before use.
    SWButton* allow = PermissionsPage::allowButton(permissions->screenRecordingRow());
    ASSERT_TRUE(allow);
    EXPECT_EQ(allow->text(), "Allow…");
    EXPECT_EQ(allow->buttonStyle().kind, SWButtonStyle::Kind::primary);
    expectRowHeights(page);

    // Granted before the click, so the row can change as soon as the request is made. The test
    // advances no clock, so the change cannot wait for a timed poll.
    fake.fakeScreenCapture.granted = true;
    allow->click();
    EXPECT_EQ(fake.fakeScreenCapture.requests, 1);
    EXPECT_TRUE(PermissionsPage::showsAllowed(permissions->screenRecordingRow()));

    fake.fakeAccessibility.desktopOn = false;
    model->refreshPermissions();
    // Looked up again through the row, since the earlier change replaced the button with the
    // allowed label.
    SWButton* ax = PermissionsPage::allowButton(permissions->accessibilityRow());
    ASSERT_TRUE(ax) << "a revoked permission brings the button back";
    ax->click();
    // Asking to enable also turns the fake desktop's switch on, which is why the row shows allowed
    // right after the click.
    EXPECT_EQ(fake.fakeAccessibility.enableRequests, 1);
    EXPECT_TRUE(PermissionsPage::showsAllowed(permissions->accessibilityRow()));
    EXPECT_TRUE(fake.fakeWorkspace.openedURLs.isEmpty());
}

TEST_F(SettingsTest, GeneralRowsAndActions) {
    QStringList calls;
    // Records actions by name, with one shared word for unexpected ones, so a button wired to the
    // wrong action shows up in the list.
    model->onAction = [&](StatusAction action) {
        if (action == StatusAction::checkForUpdates)
            calls << QStringLiteral("updates");
        else if (action == StatusAction::showWelcome)
            calls << QStringLiteral("welcome");
        else
            calls << QStringLiteral("other");
    };
    fake.fakeEnv.setAppVersion(QString());
    PushedPage page(*model, QStringLiteral("General"), new GeneralPage(prefs, *model));
    auto* general = static_cast<GeneralPage*>(page.content());
    layOut(page);
    picture(page, QStringLiteral("general"));
    expectRowHeights(page);
    EXPECT_EQ(general->row(QStringLiteral("Updates"))->detail(), "Version 0. Checked every hour.");
    EXPECT_EQ(general->row(QStringLiteral("Feedback folder"))->detail(), "~/.snagwise");
    EXPECT_EQ(general->row(QStringLiteral("Welcome tour"))->detail(), "The intro from your first launch.");
    for (const char* title : {"Open", "Check now", "Show"}) {
        SWButton* b = general->button(QString::fromUtf8(title));
        ASSERT_TRUE(b) << title;
        EXPECT_EQ(b->buttonStyle().kind, SWButtonStyle::Kind::bordered);
        EXPECT_FALSE(b->buttonStyle().large);
        b->click();
    }
    // Three buttons are clicked but two actions arrive: "Open" goes straight to the workspace,
    // which is checked on the next line.
    EXPECT_EQ(calls, (QStringList{"updates", "welcome"}));
    EXPECT_EQ(fake.fakeWorkspace.openedPaths.size(), 1);

    // The login switch shows what the system reports, not the click.
    fake.fakeLoginItem.failWith(QStringLiteral("refused"));
    // The click asks for on, the system refuses, and the switch has to fall back to off.
    general->loginSwitch()->click();
    EXPECT_FALSE(general->loginSwitch()->isOn());
    // Clears the failure, so the same click now succeeds and the switch stays on.
    fake.fakeLoginItem.failWith(std::nullopt);
    general->loginSwitch()->click();
    EXPECT_TRUE(general->loginSwitch()->isOn());

    ASSERT_TRUE(prefs.shareUsageStats());
    general->statsSwitch()->click();
    EXPECT_FALSE(prefs.shareUsageStats());
    // Reads the stored defaults as well, so the change is known to be saved and not just held in
    // prefs.
    EXPECT_EQ(fake.fakeDefaults.fakeStandard().boolValue(QStringLiteral("shareUsageStats")), false);
}

// ---- Controls that change size on an open page ----

namespace {

// Lets the posted layout requests run, as the event loop would between two frames.
void settleLayouts() {
    // One round may post new requests, as when a grown control makes its row and then the page ask
    // for more room. Four rounds let such a chain settle, and the fixed count keeps the loop from
    // running on.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Does the same as the fixture's rectIn, which is protected and so out of reach for the free
// function below.
QRect placeIn(const QWidget* w, const QWidget* ancestor) {
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// Every control shown in a row lies inside the row and has the room it asks for.
QStringList clippedControls(QWidget& page) {
    QStringList out;
    for (SWRow* row : page.findChildren<SWRow*>()) {
        if (!row->isVisibleTo(&page))
            continue;
        const QString name = row->title();
        const QRect inPage = placeIn(row, &page);
        // QRect::right() is the last column inside: a full-width row in a page of 344 ends at 343
        // and passes, while 344 is already outside.
        if (inPage.left() < 0 || inPage.right() >= page.width())
            out << name + QStringLiteral(": the row leaves the page");
        if (inPage.top() < 0 || inPage.bottom() >= page.height())
            out << name + QStringLiteral(": the row runs past the page's foot");
        // The title keeps room for its widest word, clear of the controls.
        const QRectF title = row->layoutFor(row->width()).title;
        // The measurement holds only while this is the font the row draws its title in.
        const QFontMetricsF titleMetrics(Theme::font(13, QFont::Medium));
        // Words are measured one by one because a title may wrap between them but not inside one.
        // Half a pixel is allowed for rounding.
        for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (titleMetrics.horizontalAdvance(word) > title.width() + 0.5)
                out << QStringLiteral("%1: the title has no room for \"%2\"").arg(name, word);
        // Either side of a row may be empty, so null is skipped along with hidden controls.
        for (QWidget* control : {row->leading(), row->trailing()}) {
            if (!control || !control->isVisibleTo(row))
                continue;
            // toAlignedRect() rounds outward to whole pixels, so a control that touches part of a
            // title pixel counts as covering it.
            if (placeIn(control, row).intersects(title.toAlignedRect()))
                out << name + QStringLiteral(": a control covers the title");
            // A control squeezed below its size hint may still lie inside the row, so the test for
            // cut-off parts would miss it.
            if (control->width() < control->sizeHint().width())
                out << QStringLiteral("%1: %2 wide of the %3 it asks for")
                           .arg(name)
                           .arg(control->width())
                           .arg(control->sizeHint().width());
            // findChildren() returns descendants without the control itself, so the control is
            // added in front. Parts are checked singly because one can stick out of a control that
            // fits.
            QList<QWidget*> parts = control->findChildren<QWidget*>();
            parts.prepend(control);
            for (QWidget* part : parts)
                if (part->isVisibleTo(row) && !row->rect().contains(placeIn(part, row)))
                    out << QStringLiteral("%1: a %2 is cut off").arg(name, part->metaObject()->className());
        }
    }
    return out;
}

} // namespace

using GrowingControlsTest = SendToTest; // its channel answers, for the Send-to page

TEST_F(GrowingControlsTest, AControlThatGrowsOnAnOpenPageStaysWholeInsideItsRow) {
    install({AppID::kestrel, AppID::codex, AppID::claude});
    // Four modifiers and a three-letter key make a wide chord, so the recorder has to grow well
    // beyond the single-modifier shortcut it starts from.
    const Shortcut longChord{111, Shortcut::control | Shortcut::option | Shortcut::shift | Shortcut::command,
                             QStringLiteral("F12")};
    const Shortcut startChord{3, Shortcut::control | Shortcut::option | Shortcut::command,
                              QStringLiteral("F")};
    // Set when the last case builds its window and used by that case's change, so it is valid only
    // while that window lives.
    ShortcutsPage* shortcuts = nullptr;
    input::KeySink keys; // where the refused press is aimed; the recorder sees it first
    // The page is a function and not a widget because it has to be built after before() has run.
    // Then after() changes something while the page is open.
    struct Case {
        const char* name;
        std::function<QWidget*()> page;
        std::function<void()> before, after;
    };
    const Case cases[] = {
        {"Hold to select set to Super",
         [&] { return new PushedPage(*model, QStringLiteral("Shortcuts"), new ShortcutsPage(prefs)); },
         [&] { prefs.setHoldKey(HoldKey::option); }, [&] { prefs.setHoldKey(HoldKey::command); }},
        {"Double-tap key set to the right Alt",
         [&] { return new PushedPage(*model, QStringLiteral("Shortcuts"), new ShortcutsPage(prefs)); },
         [&] { prefs.setTapKey(TapKey::shift); }, [&] { prefs.setTapKey(TapKey::rightOption); }},
        {"a long review shortcut",
         [&] { return new PushedPage(*model, QStringLiteral("Shortcuts"), new ShortcutsPage(prefs)); },
         [&] {
             // A short shortcut first, so that the long one set afterwards makes the recorder
             // grow.
             prefs.setReviewShortcut(Shortcut{1, Shortcut::control, QStringLiteral("S")});
         },
         [&] { prefs.setReviewShortcut(longChord); }},
        {"Open review on Claude Code",
         [&] {
             return new PushedPage(*model, QStringLiteral("Send to"), new SendToPage(prefs, world.sources()));
         },
         [&] { prefs.setDefaultApp(AppID::codex); }, [&] { prefs.setDefaultApp(AppID::claude); }},
        {"the review recorder refusing the start shortcut",
         [&] {
             // In the popover's own window: the row that grows makes the page, and so the
             // window, taller.
             model->setPage(PopoverPage::shortcuts);
             // The window builds its own view, so the Shortcuts page is dug out of it below
             // instead of being created here.
             auto* window = new PopoverWindow(*model, store, prefs);
             shortcuts =
                 qobject_cast<ShortcutsPage*>(static_cast<PushedPage*>(window->view()->page())->content());
             return window;
         },
         [&] { prefs.setStartShortcut(startChord); },
         [&] {
             // The recorder must be recording before the chord is pressed. The press repeats the
             // start shortcut set in before(), so it is refused and the message takes up room in
             // the row.
             shortcuts->reviewRecorder()->start();
             EXPECT_TRUE(
                 input::key(&keys, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
             EXPECT_EQ(shortcuts->reviewRecorder()->taken(),
                       QStringLiteral("Ctrl+Alt+Super+F already starts a session"));
             fake.advance(ShortcutField::fade); // the message has faded in
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preferences carry over from one case to the next, so each case sets its own starting
        // value before its page is built.
        c.before();
        // Owns the page for one round, so it is gone before the next case changes the preferences.
        std::unique_ptr<QWidget> page(c.page());
        layOut(*page);
        settleLayouts();
        // The page must be in order before the change; otherwise a problem found afterwards could
        // not be put down to the growth.
        EXPECT_EQ(clippedControls(*page).join(QStringLiteral("; ")).toStdString(), "") << "before the change";
        c.after();
        // layOut() is deliberately not called again. The page has to make room through the
        // requests it posts itself, and a fresh layout from outside would hide a failure to do so.
        settleLayouts();
        // The case's name becomes the picture's file name, with hyphens for spaces.
        picture(*page, QStringLiteral("grown-") +
                           QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        EXPECT_EQ(clippedControls(*page).join(QStringLiteral("; ")).toStdString(), "") << "after the change";
    }
}
