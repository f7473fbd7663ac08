/*
 * Checks the rules behind the popover's pages without building a page: they turn modes, sets of
 * apps and permission flags into the texts, rows and switch states to display. State goes in as
 * arguments and comes back as values, so the tests need no fixture and no order among them.
 * Process arguments come from a function the test passes in. ShortcutRecorder::refusal is run on
 * the lists these rules build, so the two are tested together.
 */
#include "popover/PageRules.h"
#include "controls/ShortcutRecorder.h"
#include "core/Settings.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace PageRules;

namespace {
// Both shortcuts have the same modifiers and differ in key code and letter, so a rule that
// compared modifiers alone would see a clash between them.
const Shortcut start{3, Shortcut::control | Shortcut::option | Shortcut::command, QStringLiteral("F")};
const Shortcut review{1, Shortcut::control | Shortcut::option | Shortcut::command, QStringLiteral("S")};
} // namespace

TEST(PageRules, HomeSummaries) {
    EXPECT_EQ(commentCount(0), "");
    EXPECT_EQ(commentCount(1), "1 comment");
    EXPECT_EQ(commentCount(12), "12 comments");

    struct Case {
        StartMode mode;
        TapKey key;
        std::optional<Shortcut> shortcut;
        QString expected;
    };
    // The mode decides first: a stored shortcut is left out for doubleTap and for both, and the
    // tap key is left out for shortcut, where having no shortcut gives "Off".
    const QList<Case> cases{
        {StartMode::doubleTap, TapKey::command, start,
         QStringLiteral("Double-tap ") + glyph(TapKey::command)},
        {StartMode::both, TapKey::rightOption, start,
         QStringLiteral("Double-tap ") + glyph(TapKey::rightOption)},
        {StartMode::shortcut, TapKey::command, start, start.display()},
        {StartMode::shortcut, TapKey::command, std::nullopt, QStringLiteral("Off")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutsValue(c.mode, c.key, c.shortcut), c.expected) << rawValue(c.mode).toStdString();

    EXPECT_EQ(sendToValue({AppID::codex}), "Codex");
    EXPECT_EQ(sendToValue({AppID::kestrel, AppID::claude}), "Kestrel Code, Claude Code");
    EXPECT_EQ(sendToValue({AppID::kestrel, AppID::codex, AppID::claude}), "3 apps");

    EXPECT_EQ(permissionsValue(0), (PermissionsValue{QStringLiteral("All set"), true}));
    EXPECT_EQ(permissionsValue(1), (PermissionsValue{QStringLiteral("1 needed"), false}));
    EXPECT_EQ(permissionsValue(2), (PermissionsValue{QStringLiteral("2 needed"), false}));
}

TEST(PageRules, BannerSpeaksOfAccessibilityFirst) {
    const auto both = banner(false, false);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->title, "Accessibility is off.");
    EXPECT_EQ(both->detail, "You can't mark anything until it's on.");
    EXPECT_EQ(both->action, Banner::Action::allowAccessibility);
    // With accessibility off the second flag changes nothing, so a missing screen recording grant
    // is not mentioned until the first is settled.
    EXPECT_EQ(banner(false, true), both);
    const auto screen = banner(true, false);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title, "Screen Recording is off.");
    EXPECT_EQ(screen->detail, "Comments go out without a picture.");
    EXPECT_EQ(screen->action, Banner::Action::allowScreenRecording);
    EXPECT_FALSE(banner(true, true));
}

TEST(PageRules, StartRowsPerMode) {
    // The first two flags go with the double-tap and the third with the shortcut; the fourth is
    // true only when both ways are on, not in either mode alone.
    EXPECT_EQ(startRows(StartMode::doubleTap), (StartRows{true, true, false, false}));
    EXPECT_EQ(startRows(StartMode::shortcut), (StartRows{false, false, true, false}));
    EXPECT_EQ(startRows(StartMode::both), (StartRows{true, true, true, true}));
}

TEST(PageRules, TheTwoShortcutsNeverShareKeys) {
    // The start recorder refuses the review shortcut's keys.
    EXPECT_EQ(ShortcutRecorder::refusal(review, startShortcutOthers(review)),
              review.display() + QStringLiteral(" already opens the review panel"));
    // An empty result means the keys are accepted. With no other shortcut stored there is nothing
    // to clash with, so on the next line even the review keys pass.
    EXPECT_FALSE(ShortcutRecorder::refusal(start, startShortcutOthers(review)));
    EXPECT_FALSE(ShortcutRecorder::refusal(review, startShortcutOthers(std::nullopt)));
    // The review recorder refuses the stored start shortcut's keys; what it checks does
    // not depend on the start mode, so a start shortcut kept for later stays its own.
    EXPECT_EQ(ShortcutRecorder::refusal(start, reviewShortcutOthers(start)),
              start.display() + QStringLiteral(" already starts a session"));
    EXPECT_FALSE(ShortcutRecorder::refusal(start, reviewShortcutOthers(std::nullopt)));
}

TEST(PageRules, SendToSwitches) {
    using Set = QSet<AppID>;
    // visible is written out by hand, not worked out from installed and hidden. A switch is
    // enabled only for an installed app, and not for the last one still on: with two installed and
    // one hidden, the other is on but locked, since turning it off would leave none.
    struct Case {
        const char* what;
        AppID app;
        Set installed, hidden;
        QList<AppID> visible;
        bool on, enabled;
    };
    const QList<Case> cases{
        {"missing app", AppID::kestrel, {AppID::claude}, {}, {AppID::claude}, false, false},
        {"the only app shown", AppID::claude, {AppID::claude}, {}, {AppID::claude}, true, false},
        {"one of two shown",
         AppID::codex,
         {AppID::codex, AppID::claude},
         {},
         {AppID::codex, AppID::claude},
         true,
         true},
        {"the other one left",
         AppID::claude,
         {AppID::codex, AppID::claude},
         {AppID::codex},
         {AppID::claude},
         true,
         false},
        {"hidden, can come back",
         AppID::codex,
         {AppID::codex, AppID::claude},
         {AppID::codex},
         {AppID::claude},
         false,
         true},
        // Every installed app hidden: the panel falls back to the first one, whose switch
        // is off and must still turn it back on.
        {"all hidden, fallback",
         AppID::codex,
         {AppID::codex, AppID::claude},
         {AppID::codex, AppID::claude},
         {AppID::codex},
         false,
         true},
        {"all hidden, the other",
         AppID::claude,
         {AppID::codex, AppID::claude},
         {AppID::codex, AppID::claude},
         {AppID::codex},
         false,
         true},
        {"hidden but missing",
         AppID::kestrel,
         {AppID::codex},
         {AppID::kestrel},
         {AppID::codex},
         false,
         false},
    };
    for (const Case& c : cases) {
        const AppRow row = appRow(c.app, c.installed, c.hidden, c.visible);
        EXPECT_EQ(row.on, c.on) << c.what;
        EXPECT_EQ(row.enabled, c.enabled) << c.what;
        EXPECT_EQ(row.detail, row.installed ? installedDetail(c.app) : QStringLiteral("Not installed."))
            << c.what;
    }
    EXPECT_EQ(installedDetail(AppID::kestrel), "Posts to the thread. Busy threads get it next.");
    EXPECT_EQ(installedDetail(AppID::codex), "Queues it as the thread's next turn.");
    EXPECT_EQ(installedDetail(AppID::claude), "Copies the prompt and opens the session for you to paste.");

    // Switching an app off adds it to the hidden set and switching it on takes it out; other
    // members stay, so two hidden apps become one.
    EXPECT_EQ(hiddenAfter(AppID::codex, false, {}), Set{AppID::codex});
    EXPECT_EQ(hiddenAfter(AppID::codex, true, {AppID::codex, AppID::kestrel}), Set{AppID::kestrel});
}

TEST(PageRules, ConnectionCountKeepsDistinctChannelSessions) {
    // The channel option is recognised both as two arguments (100) and joined by = (200), and also
    // when the program is started through node.
    const QHash<qint32, QStringList> args{
        {100,
         {QStringLiteral("claude"), QStringLiteral("--dangerously-load-development-channels"),
          QStringLiteral("server:snagwise")}},
        {200,
         {QStringLiteral("node"), QStringLiteral("/usr/bin/claude"),
          QStringLiteral("--dangerously-load-development-channels=server:snagwise")}},
        {300, {QStringLiteral("bash")}},                  // the shell above a session
        {400, {QStringLiteral("gnome-terminal-server")}}, // and its terminal
        {500, {QStringLiteral("claude")}},                // a session without the channel
    };
    // value() gives an empty list for an id not in the hash, so 999 counts for nothing. In the
    // first list below 100 comes twice but counts once; with 200 that makes 2.
    auto read = [&args](qint32 pid) { return args.value(pid); }; // unknown: unreadable
    // Two channel clients announce overlapping chains; 999 has gone (its arguments cannot
    // be read).
    EXPECT_EQ(countConnected({100, 300, 400, 200, 300, 400, 100, 999}, read), 2);
    // Session 500 runs the right program but lacks the channel option, so it does not count.
    EXPECT_EQ(countConnected({300, 400, 500, 999}, read), 0);
    EXPECT_EQ(countConnected({}, read), 0);

    // At zero the count is left out of the text instead of being shown as 0.
    EXPECT_EQ(channelDetail(0), "Send straight in through a channel (research preview).");
    EXPECT_EQ(channelDetail(2), "Send straight in through a channel (research preview). Connected now: 2.");
    EXPECT_EQ(startCommand(), "claude --dangerously-load-development-channels server:snagwise");
    EXPECT_EQ(updatesDetail(QStringLiteral("0")), "Version 0. Checked every hour.");
}
