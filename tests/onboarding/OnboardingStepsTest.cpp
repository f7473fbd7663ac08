/*
 * The tests build single onboarding steps, or the whole view around one, over the shared settings
 * and the fake platform, then click or change a value and read the widgets and the stored defaults
 * back. Each case writes the settings it depends on before it builds its step, because the
 * settings object outlives the single case. After a tap or a settings change that alters a step's
 * parts, settle() delivers the deferred deletes and other events before the step is read again.
 */
#include "OnboardingFixture.h"
#include "controls/Buttons.h"
#include "controls/Segmented.h"
#include "controls/Tiles.h"
#include "onboarding/AgentsStep.h"
#include "onboarding/DoneStep.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingParts.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PermissionsStep.h"
#include "onboarding/WelcomeStep.h"
#include "platform/KeyCodes.h"
#include "support/Input.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using onboarding::Card;

void tapOn(QWidget* w) {
    input::click(w, QPointF(4, 4)); // a corner of the row, away from its link
}

bool dimmed(QWidget* card) {
    // A card without an effect gives null, which qobject_cast passes on, so it counts as not
    // dimmed.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
    return effect && std::abs(effect->opacity() - 0.55) < 1e-9;
}

QStringList titles(SWSegmentedBase* choice) {
    QStringList out;
    // The cast is unchecked: the choice must be one over AppID and not null. The tests assert the
    // pointer before they come here.
    for (const auto& item : static_cast<SWSegmented<AppID>*>(choice)->items())
        out << item.title;
    return out;
}

// Texts the Linux desktop never shows.
bool namesMacKeys(const QStringList& keys) {
    // One glyph in one cap is enough; an empty list names none.
    for (const QString& k : keys)
        for (const QString& mac :
             {QStringLiteral("⌘"), QStringLiteral("⌥"), QStringLiteral("⌃"), QStringLiteral("⇧")})
            if (k.contains(mac))
                return true;
    return false;
}

TEST_F(OnboardingTest, EveryStepFitsItsAreaWithoutClippingAText) {
    struct Case {
        const char* name;
        int step;
        // The defaults describe the usual state: not migrated, both permissions allowed, no app
        // installed. A row such as {"done", 4} relies on all of them.
        bool migrated = false;
        bool accessibility = true, screen = true;
        QSet<AppID> installed = {};
    };
    const Case cases[] = {
        {"welcome", 0},
        {"welcome-migrated", 0, true},
        {"how", 1},
        {"permissions-missing", 2, false, false, false},
        {"permissions-allowed", 2},
        {"agents-none", 3},
        {"agents-all", 3, false, true, true, {AppID::kestrel, AppID::codex, AppID::claude}},
        {"done", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the model and the view, so both are built with the case's apps and not with
        // those of the case before.
        prefs().setInstalledApps(c.installed);
        OnboardingModel model(c.step, prefs());
        // A frozen model keeps the permissions it is given, so the values set below survive the
        // view being shown.
        model.frozen = true;
        model.migrated = c.migrated;
        model.stageTime = 3.0;
        model.setAccessibility(c.accessibility);
        model.setScreenRecording(c.screen);
        OnboardingView view(model, prefs());
        view.show(); // the appearance asks the destinations; keep the case's apps
        prefs().setInstalledApps(c.installed);
        QCoreApplication::processEvents();
        settle();

        const QImage image = picture(&view, QString::fromLatin1(c.name));
        // The picture is measured in device pixels; divided by the ratio it must give the logical
        // size on any screen.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(440, 600));
        QWidget* step = view.stepView();
        EXPECT_EQ(step->width(), 440);
        // The step fills at least 536 of the view's 600 units of height, which leaves 64 for the
        // rest of the view.
        EXPECT_GE(step->height(), 536);
        if (c.step != 1) { // the demonstration is its own height and may scroll a little
            EXPECT_EQ(view.stepArea()->verticalScrollBar()->maximum(), 0)
                << "a step that fits does not scroll";
        }
        // Joined into one string so that a failure prints each clipped label with its height and
        // the height it needs.
        EXPECT_EQ(clippedTexts(step).join(QStringLiteral("; ")).toStdString(), "");
    }
}

TEST_F(OnboardingTest, TheWelcomeNoteFollowsTheMigrationAndAllThreeAppsAreListed) {
    for (bool migrated : {false, true}) {
        OnboardingModel model(0, prefs());
        model.migrated = migrated;
        WelcomeStep step(model);
        // The note is read through the label's accessible name, which holds the same plain text as
        // note().
        EXPECT_EQ(step.noteLabel()->accessibleName(), WelcomeStep::note(migrated));
        EXPECT_EQ(step.agentRows().size(), 3) << "listed although none is installed";
        EXPECT_EQ(step.height(), 536);
    }
    // Without this check the loop above would also pass if both states had the same note.
    EXPECT_NE(WelcomeStep::note(true), WelcomeStep::note(false));
    EXPECT_FALSE(WelcomeStep::icon().isNull());
}

TEST_F(OnboardingTest, ThePermissionRowsShowWhatIsMissingAndAsk) {
    // The hold key is set so that the sentence has a known key name in it: the control key reads
    // as "Ctrl".
    prefs().setHoldKey(HoldKey::control);
    EXPECT_EQ(
        PermissionsStep::accessibilityReason(prefs()),
        QStringLiteral("To see what's under your pointer, catch the click while you hold Ctrl, and hear your "
                       "double-tap."));

    // The refusals must be in place before the model is built, because the model takes its first
    // state from the platform and nothing here polls it.
    fake.fakeAccessibility.trusted = false;
    fake.fakeScreenCapture.granted = false;
    OnboardingModel model(2, prefs());
    PermissionsStep step(model, prefs());
    for (const PermissionsStep::Row* row : {&step.accessibilityRow(), &step.screenRecordingRow()}) {
        EXPECT_TRUE(row->card->ring());
        EXPECT_EQ(row->pill->text(), QStringLiteral("Needed"));
        EXPECT_FALSE(row->pill->ok());
        // The button exists only while the permission is missing, so it is asserted before it is
        // used.
        ASSERT_NE(row->button, nullptr);
        EXPECT_EQ(row->button->text(), QStringLiteral("Open Settings"));
    }
    // Each button must reach its own permission: one click, one prompt here, and one request for
    // the other row.
    step.accessibilityRow().button->click();
    EXPECT_EQ(fake.fakeAccessibility.prompts, 1);
    step.screenRecordingRow().button->click();
    EXPECT_EQ(fake.fakeScreenCapture.requests, 1);
    EXPECT_EQ(model.step(), 2) << "asking does not move on";

    // The rows must follow the model's change directly; no event loop runs between these calls and
    // the checks.
    model.setAccessibility(true);
    model.setScreenRecording(true);
    for (const PermissionsStep::Row* row : {&step.accessibilityRow(), &step.screenRecordingRow()}) {
        EXPECT_FALSE(row->card->ring());
        EXPECT_EQ(row->pill->text(), QStringLiteral("✓ Allowed"));
        EXPECT_TRUE(row->pill->ok());
        EXPECT_EQ(row->button, nullptr);
    }
}

TEST_F(OnboardingTest, TappingAnAgentRowTicksItButNeverHidesTheLastOneShown) {
    const QSet<AppID> all = {AppID::kestrel, AppID::codex, AppID::claude};
    struct Case {
        const char* name;
        QSet<AppID> installed, hidden;
        AppID tapped;
        QSet<AppID> hiddenAfter;
    };
    // In the last row all three apps are installed but two are hidden, so codex is the only one
    // shown and the tap must leave the hidden set as it is. With all shown, the tap on claude
    // hides it, and with claude hidden the tap empties the set.
    const Case cases[] = {
        {"only codex: the last shown stays", {AppID::codex}, {}, AppID::codex, {}},
        {"not installed: nothing", {AppID::codex}, {}, AppID::kestrel, {}},
        {"hidden one ticks again", {AppID::codex, AppID::claude}, {AppID::claude}, AppID::claude, {}},
        {"ticked one unticks", all, {}, AppID::claude, {AppID::claude}},
        {"last of two visible stays",
         all,
         {AppID::kestrel, AppID::claude},
         AppID::codex,
         {AppID::kestrel, AppID::claude}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sets are written for each case, as the tap of the case before may have changed the
        // hidden one.
        prefs().setInstalledApps(c.installed);
        prefs().setHiddenApps(c.hidden);
        AgentsStep step(prefs());
        tapOn(step.row(c.tapped).card);
        settle();
        EXPECT_EQ(prefs().hiddenApps(), c.hiddenAfter);
    }
}

TEST_F(OnboardingTest, AgentRowsShowFoundTicksAndTheOpeningChoice) {
    // Installed and not hidden leaves codex alone: kestrel is missing and claude hidden. The rows
    // below so cover all three looks at once.
    prefs().setInstalledApps({AppID::codex, AppID::claude});
    prefs().setHiddenApps({AppID::claude});
    AgentsStep step(prefs());
    const AgentsStep::Row& kestrel = step.row(AppID::kestrel);
    EXPECT_TRUE(dimmed(kestrel.card));
    // An app that is not installed has a link in its row and no "found" mark; the pointer is
    // asserted because the link is clicked further down.
    ASSERT_NE(kestrel.link, nullptr);
    EXPECT_EQ(kestrel.found, nullptr);
    EXPECT_FALSE(kestrel.card->ring());
    EXPECT_NE(step.row(AppID::codex).found, nullptr);
    EXPECT_TRUE(step.row(AppID::codex).card->ring());
    EXPECT_FALSE(dimmed(step.row(AppID::codex).card));
    EXPECT_FALSE(step.row(AppID::claude).card->ring()) << "hidden: no ring";
    EXPECT_EQ(step.openingChoice(), nullptr) << "one app shown: no choice";

    // Unhiding claude makes two apps shown, codex and claude, and from two on there is a choice to
    // offer.
    tapOn(step.row(AppID::claude).card);
    settle();
    ASSERT_NE(step.openingChoice(), nullptr);
    EXPECT_EQ(titles(step.openingChoice()),
              QStringList({QStringLiteral("Codex"), QStringLiteral("Claude Code")}));

    // "Get it ↗" opens the product page and is no tap on the row.
    input::click(step.row(AppID::kestrel).link);
    // Exactly one page was opened, by the link. The hidden set stays empty, as the tap on claude's
    // row left it.
    ASSERT_EQ(fake.fakeWorkspace.openedURLs.size(), 1);
    EXPECT_EQ(fake.fakeWorkspace.openedURLs.first(), AgentsStep::site(AppID::kestrel));
    EXPECT_TRUE(prefs().hiddenApps().isEmpty());
}

TEST_F(OnboardingTest, TheOpeningChoiceStoresTheDefaultAppAndOutlivesHiding) {
    prefs().setInstalledApps({AppID::kestrel, AppID::codex, AppID::claude});
    prefs().setHiddenApps({});
    AgentsStep step(prefs());
    ASSERT_NE(step.openingChoice(), nullptr);
    // The segments stand in the order kestrel, codex, claude, so index 2 is claude.
    step.openingChoice()->clickSegment(2);
    EXPECT_EQ(prefs().defaultApp(), AppID::claude);
    EXPECT_EQ(fake.fakeDefaults.standard().stringValue(QStringLiteral("defaultApp")),
              QStringLiteral("claude"));

    // Hiding claude takes its segment away. The choice then shows the first app, index 0, while
    // the stored default stays claude, so the user's pick is not lost by hiding the app.
    tapOn(step.row(AppID::claude).card);
    settle();
    ASSERT_NE(step.openingChoice(), nullptr);
    EXPECT_EQ(titles(step.openingChoice()),
              QStringList({QStringLiteral("Kestrel Code"), QStringLiteral("Codex")}));
    EXPECT_EQ(step.openingChoice()->selectedIndex(), 0);
    EXPECT_EQ(prefs().defaultApp(), AppID::claude);

    // The step is still alive and has to follow the settings: the choice goes and all three rows
    // turn dim.
    prefs().setInstalledApps({});
    settle();
    EXPECT_EQ(step.openingChoice(), nullptr) << "nothing installed: Kestrel Code alone, no choice";
    for (AppID app : {AppID::kestrel, AppID::codex, AppID::claude})
        EXPECT_TRUE(dimmed(step.row(app).card));
}

TEST_F(OnboardingTest, TheCheatSheetNamesTheKeysAsTheDesktopDoes) {
    using Cell = DoneStep::Cell;
    // The modifiers come out as Ctrl, Alt and Super in that order, with the "S" last, as the
    // expected caps below spell out.
    const Shortcut review{1, keycodes::control | keycodes::option | keycodes::command, QStringLiteral("S")};
    struct Case {
        const char* name;
        StartMode mode;
        TapKey tap;
        std::optional<Shortcut> start, review;
        QStringList startKeys;
        QStringList reviewKeys;
    };
    // In the mode "both" the first cell shows the double tap, although a start shortcut is set
    // too. A shortcut that is not set gives an empty list of keys, not a missing cell.
    const Case cases[] = {
        {"double tap",
         StartMode::doubleTap,
         TapKey::command,
         std::nullopt,
         review,
         {"Super", "Super"},
         {"Ctrl", "Alt", "Super", "S"}},
        {"both, right alt",
         StartMode::both,
         TapKey::rightOption,
         Prefs::defaultStartShortcut,
         std::nullopt,
         {"Right Alt", "Right Alt"},
         {}},
        {"shortcut",
         StartMode::shortcut,
         TapKey::command,
         Prefs::defaultStartShortcut,
         review,
         {"Ctrl", "Alt", "Super", "F"},
         {"Ctrl", "Alt", "Super", "S"}},
        {"shortcut without one", StartMode::shortcut, TapKey::command, std::nullopt, std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().setStartMode(c.mode);
        prefs().setTapKey(c.tap);
        prefs().setStartShortcut(c.start);
        prefs().setReviewShortcut(c.review);
        // The hold key is the same in all cases, which is why the second expected cell can be a
        // fixed "Alt".
        prefs().setHoldKey(HoldKey::option);
        // There are always four cells in this order; only the keys of the first and the third
        // depend on the case.
        const QList<Cell> expected = {
            {c.startKeys, QStringLiteral("Start or stop")},
            {{QStringLiteral("Alt")}, QStringLiteral("Hold to point")},
            {c.reviewKeys, QStringLiteral("Review")},
            {{QStringLiteral("Ctrl"), QStringLiteral("↩")}, QStringLiteral("Send")},
        };
        EXPECT_EQ(DoneStep::cheatSheet(prefs()), expected);

        OnboardingModel model(4, prefs());
        DoneStep step(model, prefs());
        ASSERT_EQ(step.cells().size(), 4);
        for (int i = 0; i < 4; ++i) {
            // A cell without keys may have no Caps child at all, which is read here as an empty
            // list and compared with the expected one.
            Caps* caps = step.cells()[i]->findChild<Caps*>();
            EXPECT_EQ(caps ? caps->keys() : QStringList(), expected[i].keys) << i;
            if (caps) {
                // This checks the caps really shown, not just the list from cheatSheet(). The
                // return sign in the Send cell is not among the refused glyphs.
                EXPECT_FALSE(namesMacKeys(caps->keys()));
            }
        }
    }
}

TEST_F(OnboardingTest, TheDoneSwitchesChangeTheModelAndTheStoredSetting) {
    // The login item is off, yet the model starts with the choice on, because onboarding is not
    // done yet. The click then turns it off.
    login.setStatus(platform::LoginItem::Status::notRegistered);
    prefs().setShareUsageStats(true);
    OnboardingModel model(4, prefs());
    DoneStep step(model, prefs());
    ASSERT_TRUE(model.openAtLogin());
    step.openAtLoginSwitch()->click();
    EXPECT_FALSE(model.openAtLogin());
    // The sum of the two counters is zero only if neither call was made.
    EXPECT_EQ(login.registrations + login.unregistrations, 0) << "only finishing applies it";

    // This switch differs from the one above: it writes to the settings and the stored defaults
    // with the click.
    step.statsSwitch()->click();
    EXPECT_FALSE(prefs().shareUsageStats());
    EXPECT_EQ(fake.fakeDefaults.standard().boolValue(QStringLiteral("shareUsageStats")), false)
        << "stored at once, before the onboarding ends";
}

TEST_F(OnboardingTest, AMissingPhotoIsAFlatSquare) {
    // The path does not exist, so the picture is the flat fallback; two opposite corners, (0, 0)
    // and (43, 43), are sampled for its colour.
    const QImage photo = DoneStep::photoFrom(QStringLiteral("/nonexistent/maker.jpg"));
    EXPECT_EQ(photo.size(), QSize(44, 44));
    EXPECT_EQ(photo.pixelColor(0, 0), QColor(232, 185, 138));
    EXPECT_EQ(photo.pixelColor(43, 43), QColor(232, 185, 138));
}

} // namespace

TEST_F(OnboardingTest, AStepTallerThanItsAreaScrollsAndKeepsItsFullWidth) {
    OnboardingModel model(1, prefs());
    model.frozen = true;
    model.stageTime = 3.0;
    OnboardingView view(model, prefs());
    view.show();
    // 700 is more than the whole view's 600, so the step cannot fit. It is set after show(), so
    // the area must adapt to a step that grows while visible.
    view.stepView()->setMinimumHeight(700);
    QCoreApplication::processEvents();
    settle();

    QScrollArea* area = view.stepArea();
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the rest of the step can be scrolled to";
    // A scroll bar that took room of its own would make the viewport narrower than 440 and squeeze
    // the step.
    EXPECT_EQ(area->viewport()->width(), 440) << "the scroll bar lies over the step";
    EXPECT_EQ(view.stepView()->width(), 440);
}
