/*
 * Checks the preferences object and the small value types it stores, against a fake platform held
 * in memory. Most preference tests follow one path: put raw values into the fake store or call
 * setters, build a Prefs, then compare its getters, the stored values and the number of signals.
 * Prefs takes no arguments and finds the store through the platform scope set up by the fixture,
 * so a stored value has to be in place before the Prefs that should load it is built. The tests of
 * shortcuts and tap keys at the end are plain value checks and need no platform.
 */
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Counts emissions of a signal (QtTest's QSignalSpy is not linked here).
struct Emissions {
    // The connected lambda keeps a pointer to this counter, so the counter must not be moved or
    // copied while in use, and must be alive whenever p emits the signal.
    template <class Signal> Emissions(Prefs& p, Signal signal) {
        QObject::connect(&p, signal, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

// How a session starts: the mode, the tap key and the start shortcut.
void setStart(Prefs& p, StartMode mode, TapKey tap, const std::optional<Shortcut>& shortcut) {
    p.setStartMode(mode);
    p.setTapKey(tap);
    p.setStartShortcut(shortcut);
}

// The value expected when nothing usable is stored. The modifier bits 0x1C0000 are control, option
// and command together, which display() shows as Ctrl+Alt+Super.
const Shortcut startDefault{3, 0x1C0000, "F"};
const Shortcut reviewDefault{1, 0x1C0000, "S"};

// GoogleTest builds a new fixture object for each test, so one test's writes do not reach the
// next.
class PrefsTest : public ::testing::Test {
protected:
    // Declaration order matters: the scope and the store reference are both initialized from the
    // fake, so it must come first. Destruction runs in reverse, which ends the scope while the
    // fake still exists.
    FakePlatform fake;
    PlatformScope scope{fake};
    platform::FakeDefaults& d = fake.fakeDefaults.fakeStandard();
};

} // namespace

TEST_F(PrefsTest, EmptyStoreGivesEveryDefaultAndWritesNothing) {
    Prefs p;
    EXPECT_EQ(p.startMode(), StartMode::both);
    EXPECT_EQ(p.tapKey(), TapKey::command);
    EXPECT_EQ(p.tapInterval(), 0.3);
    EXPECT_EQ(p.startShortcut(), startDefault);
    EXPECT_EQ(p.reviewShortcut(), reviewDefault);
    EXPECT_EQ(p.holdKey(), HoldKey::option);
    EXPECT_FALSE(p.recording());
    EXPECT_TRUE(p.hiddenApps().isEmpty());
    EXPECT_EQ(p.defaultApp(), AppID::kestrel);
    EXPECT_TRUE(p.shareUsageStats());
    EXPECT_FALSE(p.onboardingDone());
    EXPECT_TRUE(p.installedApps().isEmpty());
    EXPECT_FALSE(p.launchAtLogin());
    // Checked after all the getters, so it covers reading as well as construction: a default must
    // not turn into a stored value just because it was asked for.
    EXPECT_TRUE(d.keys().isEmpty()) << "loading writes nothing back";
}

TEST_F(PrefsTest, StoredValuesLoad) {
    d.set("startMode", QStringLiteral("doubleTap"));
    d.set("tapKey", QStringLiteral("rightOption"));
    d.set("tapInterval", 0.45);
    d.set("holdKey", QStringLiteral("shift"));
    // 1179648 is 0x120000, the shift and command bits. The unknown "extra" field must be ignored
    // and must not make the whole shortcut undecodable.
    d.set("startShortcut", QByteArray(R"({"keyCode":40,"modifiers":1179648,"key":"K","extra":true})"));
    d.set("reviewShortcut", QByteArray());
    // Bad entries are dropped one by one: the unknown name and the number go, and claude stays.
    // Only a value that is not a list at all loses the whole setting, as the next test shows.
    d.set("hiddenApps", QVariantList{QStringLiteral("claude"), QStringLiteral("nonsense"), qint64(3)});
    d.set("defaultApp", QStringLiteral("codex"));
    d.set("shareUsageStats", false);
    d.set("onboardingDone", true);
    Prefs p;
    EXPECT_EQ(p.startMode(), StartMode::doubleTap);
    EXPECT_EQ(p.tapKey(), TapKey::rightOption);
    EXPECT_EQ(p.tapInterval(), 0.45);
    EXPECT_EQ(p.holdKey(), HoldKey::shift);
    EXPECT_EQ(p.startShortcut(), (Shortcut{40, 0x120000, "K"}));
    EXPECT_EQ(p.reviewShortcut(), std::nullopt) << "empty data means the user cleared it";
    EXPECT_EQ(p.hiddenApps(), QSet<AppID>{AppID::claude});
    EXPECT_EQ(p.defaultApp(), AppID::codex);
    EXPECT_FALSE(p.shareUsageStats());
    EXPECT_TRUE(p.onboardingDone());
}

TEST_F(PrefsTest, GarbageOrWronglyTypedValuesFallBack) {
    d.set("startMode", QStringLiteral("Both")); // case matters
    d.set("tapKey", true);                      // not a string
    d.set("holdKey", QStringLiteral("alt"));
    d.set("startShortcut", QByteArray("not json"));
    d.set("reviewShortcut", QByteArray(R"({"keyCode":1,"modifiers":0})")); // no key
    d.set("hiddenApps", QStringLiteral("claude"));                         // not an array
    d.set("defaultApp", QStringLiteral("vim"));
    // A value of another type is not converted. The string "no" does not switch sharing off, and
    // the number 1 below does not count as true, so both settings keep their defaults.
    d.set("shareUsageStats", QStringLiteral("no"));
    d.set("onboardingDone", qint64(1));
    Prefs p;
    EXPECT_EQ(p.startMode(), StartMode::both);
    EXPECT_EQ(p.tapKey(), TapKey::command);
    EXPECT_EQ(p.holdKey(), HoldKey::option);
    EXPECT_EQ(p.startShortcut(), startDefault) << "undecodable data is the default, not none";
    EXPECT_EQ(p.reviewShortcut(), reviewDefault);
    EXPECT_TRUE(p.hiddenApps().isEmpty());
    EXPECT_EQ(p.defaultApp(), AppID::kestrel);
    EXPECT_TRUE(p.shareUsageStats());
    EXPECT_FALSE(p.onboardingDone());
}

TEST_F(PrefsTest, StoredFnTapKeyReadsAsTheDefault) {
    // X11 never reports fn, so a tap key of fn (stored by another build) could never fire.
    d.set("tapKey", QStringLiteral("fn"));
    EXPECT_EQ(Prefs().tapKey(), TapKey::command);
}

// The upper bound is inclusive: 5.0 is kept and 5.01 falls back to 0.3. Zero is already out of
// range. A value outside is replaced by the default and not clamped, so 3600 gives 0.3, not 5. NaN
// compares false with everything, so a range check has to be written so that NaN fails it. An
// integer is accepted as a number (1 gives 1.0), but a string is refused even when it would parse.
TEST_F(PrefsTest, TapIntervalOutsideSaneRangeReadsAsDefault) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<QVariant, double> cases[] = {
        {0.0, 0.3},
        {-1.0, 0.3},
        {std::nan(""), 0.3},
        {inf, 0.3},
        {-inf, 0.3},
        {5.01, 0.3},
        {3600.0, 0.3},
        {5.0, 5.0},
        {0.45, 0.45},
        {qint64(1), 1.0},
        {QStringLiteral("0.5"), 0.3},
    };
    for (const auto& [stored, expected] : cases) {
        d.set("tapInterval", stored);
        // A new Prefs is built for each case, after the write, so that it loads the value just
        // stored.
        EXPECT_EQ(Prefs().tapInterval(), expected) << stored.toString().toStdString();
    }
}

TEST_F(PrefsTest, EveryAssignmentWritesAndSignals) {
    Prefs p;
    Emissions modeSpy(p, &Prefs::startModeChanged);
    // Each assignment is made twice with the same value: both must write.
    for (int i = 0; i < 2; ++i) {
        // This is already the default on an empty store, so even the first pass changes nothing,
        // and still a write and a signal are expected each time. A setter that returns early on an
        // equal value would break this test.
        p.setStartMode(StartMode::both);
        p.setTapKey(TapKey::rightOption);
        p.setTapInterval(0.5);
        p.setStartShortcut(std::nullopt);
        p.setReviewShortcut(Shortcut{40, Shortcut::shift | Shortcut::command, "K"});
        p.setHoldKey(HoldKey::control);
        p.setHiddenApps({AppID::kestrel, AppID::codex});
        p.setDefaultApp(AppID::claude);
        p.setShareUsageStats(true);
        p.setOnboardingDone(true);
        p.setRecording(true);
    }
    for (const char* key : {"startMode", "tapKey", "tapInterval", "startShortcut", "reviewShortcut",
                            "holdKey", "hiddenApps", "defaultApp", "shareUsageStats", "onboardingDone"})
        EXPECT_EQ(d.writes(key), 2) << key;
    EXPECT_FALSE(d.contains("recording")) << "recording is never stored";
    EXPECT_EQ(modeSpy.count(), 2);

    EXPECT_EQ(d.stringValue("startMode"), "both");
    EXPECT_EQ(d.stringValue("tapKey"), "rightOption");
    EXPECT_EQ(d.doubleValue("tapInterval"), 0.5);
    EXPECT_EQ(d.dataValue("startShortcut"), QByteArray()) << "no shortcut is stored as empty data";
    EXPECT_EQ(d.stringValue("holdKey"), "control");
    // A QSet has no dependable order, so the exact list checked here requires the writer to order
    // the names. The stored order, codex before kestrel, is not the display order, where
    // visibleApps() puts kestrel first.
    EXPECT_EQ(d.arrayValue("hiddenApps"), (QVariantList{QStringLiteral("codex"), QStringLiteral("kestrel")}));
    EXPECT_EQ(d.stringValue("defaultApp"), "claude");
    EXPECT_EQ(d.boolValue("shareUsageStats"), true);
    EXPECT_EQ(d.boolValue("onboardingDone"), true);

    // What was written reads back the same.
    Prefs again;
    // This works only because the cleared shortcut was stored as empty data. Had the key been
    // removed instead, the new Prefs would find nothing and return the default shortcut.
    EXPECT_EQ(again.startShortcut(), std::nullopt);
    EXPECT_EQ(again.reviewShortcut(), (Shortcut{40, 0x120000, "K"}));
    EXPECT_EQ(again.hiddenApps(), (QSet<AppID>{AppID::kestrel, AppID::codex}));
    EXPECT_EQ(again.tapKey(), TapKey::rightOption);
}

// The visible apps are the installed ones minus the hidden ones, in the fixed order kestrel,
// codex, claude. The list is never empty here: with nothing installed it is kestrel, and with
// every installed app hidden it is the first installed one, so codex and claude both hidden still
// give codex. The opening app is the default app if it is visible, otherwise the first visible
// one: with claude as default but hidden, codex opens.
TEST_F(PrefsTest, VisibleAndOpeningApps) {
    struct Case {
        QSet<AppID> installed, hidden;
        AppID defaultApp;
        QList<AppID> visible;
        AppID opening;
    };
    const Case cases[] = {
        {{}, {}, AppID::claude, {AppID::kestrel}, AppID::kestrel},
        {{AppID::claude}, {AppID::claude}, AppID::kestrel, {AppID::claude}, AppID::claude},
        {{AppID::kestrel, AppID::codex}, {AppID::kestrel}, AppID::kestrel, {AppID::codex}, AppID::codex},
        {{AppID::claude, AppID::codex, AppID::kestrel},
         {},
         AppID::claude,
         {AppID::kestrel, AppID::codex, AppID::claude},
         AppID::claude},
        {{AppID::codex, AppID::claude}, {AppID::claude}, AppID::claude, {AppID::codex}, AppID::codex},
        {{AppID::codex, AppID::claude},
         {AppID::codex, AppID::claude},
         AppID::claude,
         {AppID::codex},
         AppID::codex},
    };
    for (const Case& c : cases) {
        // The cases share one store, so a new Prefs can load the hidden and default apps of the
        // case before. Each case therefore sets all of its inputs before checking anything.
        Prefs p;
        p.setInstalledApps(c.installed);
        p.setHiddenApps(c.hidden);
        p.setDefaultApp(c.defaultApp);
        EXPECT_EQ(p.installedApps(), c.installed);
        EXPECT_EQ(p.visibleApps(), c.visible);
        EXPECT_EQ(p.openingApp(), c.opening);
    }
}

TEST_F(PrefsTest, SetInstalledAppsPublishesOnlyRealChanges) {
    Prefs p;
    Emissions spy(p, &Prefs::installedAppsChanged);
    // An empty set equals the initial state, so no signal is due. Unlike the setters that signal
    // on every assignment, this one compares first: of the three calls here only the first with
    // codex counts.
    p.setInstalledApps({});
    EXPECT_EQ(spy.count(), 0);
    p.setInstalledApps({AppID::codex});
    p.setInstalledApps({AppID::codex});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(p.installedApps(), QSet<AppID>{AppID::codex});
}

// The hint joins up to two parts with " or ": the tap key, if the mode includes double tapping,
// and the shortcut, if the mode includes it and one is set. A part that does not apply leaves no
// trace, so doubleTap ignores a shortcut that is set, and shortcut mode without a shortcut gives
// an empty string.
TEST_F(PrefsTest, StartHint) {
    struct Case {
        StartMode mode;
        TapKey tap;
        std::optional<Shortcut> shortcut;
        const char* hint;
    };
    const Shortcut shiftCmdK{40, Shortcut::shift | Shortcut::command, "K"};
    const Case cases[] = {
        {StartMode::both, TapKey::command, startDefault, "Super twice or Ctrl+Alt+Super+F"},
        {StartMode::doubleTap, TapKey::rightOption, startDefault, "Right Alt twice"},
        {StartMode::both, TapKey::shift, shiftCmdK, "Shift twice or Shift+Super+K"},
        {StartMode::shortcut, TapKey::command, std::nullopt, ""},
        {StartMode::shortcut, TapKey::shift, startDefault, "Ctrl+Alt+Super+F"},
        {StartMode::both, TapKey::control, std::nullopt, "Ctrl twice"},
    };
    // One Prefs can serve all cases because setStart assigns all three inputs each time, leaving
    // nothing over from the previous case.
    Prefs p;
    for (const Case& c : cases) {
        setStart(p, c.mode, c.tap, c.shortcut);
        EXPECT_EQ(p.startHint(), QString::fromUtf8(c.hint));
    }
}

// Unlike the hint, the title names a single way to start. In mode both the tap key wins even when
// a shortcut is set. Shortcut mode without a shortcut falls back to a general phrase, where the
// hint would be empty.
TEST_F(PrefsTest, StartTitleNamesTheTapKeyOrTheShortcut) {
    // Key names come from the key table; what is checked here is which key is named, and how.
    struct Case {
        StartMode mode;
        TapKey tap;
        std::optional<Shortcut> shortcut;
        QString title;
    };
    const Case cases[] = {
        {StartMode::both, TapKey::command, startDefault, "Double-tap " + glyph(TapKey::command)},
        {StartMode::doubleTap, TapKey::rightOption, std::nullopt, "Double-tap " + glyph(TapKey::rightOption)},
        {StartMode::both, TapKey::shift, std::nullopt, "Double-tap " + glyph(TapKey::shift)},
        {StartMode::shortcut, TapKey::command, startDefault, "Press " + startDefault.display()},
        {StartMode::shortcut, TapKey::command, std::nullopt, "Press the shortcut"},
    };
    Prefs p;
    for (const Case& c : cases) {
        setStart(p, c.mode, c.tap, c.shortcut);
        EXPECT_EQ(p.startTitle(), c.title) << rawValue(c.mode).toStdString();
    }
}

TEST_F(PrefsTest, LaunchAtLoginGoesThroughTheLoginItem) {
    Prefs p;
    Emissions spy(p, &Prefs::launchAtLoginChanged);
    p.setLaunchAtLogin(true);
    EXPECT_TRUE(p.launchAtLogin());
    // The failure is set up only after a successful switch to true. The value that must survive
    // then differs from the initial false, so a getter that merely fell back to its default would
    // be caught.
    fake.fakeLoginItem.failWith(QStringLiteral("no autostart folder"));
    p.setLaunchAtLogin(false);
    EXPECT_TRUE(p.launchAtLogin()) << "a failure changes nothing";
    // The whole log is compared, so the successful call before must have logged nothing.
    EXPECT_EQ(fake.fakeLog.lines(), QStringList{"Snagwise: launch at login: no autostart folder"});
    // Two calls, two signals: the failed one counts as well, although the value stayed true. A
    // listener must read launchAtLogin() again and not assume that it has changed.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(PrefsTest, SharedInstanceIsFreshPerScope) {
    {
        Prefs::SharedScope shared;
        Prefs::shared().setHoldKey(HoldKey::shift);
        EXPECT_EQ(&Prefs::shared(), &Prefs::shared());
    }
    // The hold key set above was also written to the store. Without this clear, a new shared
    // instance would load shift from there, and the check could not tell a fresh instance from a
    // leftover one.
    d.clear();
    Prefs::SharedScope shared;
    EXPECT_EQ(Prefs::shared().holdKey(), HoldKey::option);
}

// Modifiers are shown in the fixed order Ctrl, Alt, Shift, Super, whatever the order in which the
// bits were combined. The Carbon mask uses other bits: control is 0x1000, option 0x800, shift
// 0x200 and command 0x100. So 0x1C0000, which is control, option and command, becomes 0x1000 +
// 0x800 + 0x100 = 0x1900.
TEST(Shortcut, DisplayAndCarbonModifiers) {
    struct Case {
        quint32 keyCode;
        quint64 modifiers;
        const char* key;
        const char* display;
        quint32 carbon;
    };
    const Case cases[] = {
        {3, 0x1C0000, "F", "Ctrl+Alt+Super+F", 0x1900},
        {49, Shortcut::option | Shortcut::shift, "Space", "Alt+Shift+Space", 0xA00},
        // A shortcut recorded under an older key name reads by its key code.
        {36, Shortcut::command | Shortcut::shift | Shortcut::option | Shortcut::control, "↩",
         "Ctrl+Alt+Shift+Super+Return", 0x1B00},
        {96, 0, "F5", "F5", 0},
        // Bits other than the four modifiers are not shown.
        {1, 0x10000 | 0x200000 | 0x800000 | Shortcut::control, "S", "Ctrl+S", 0x1000},
    };
    for (const Case& c : cases) {
        const Shortcut s{c.keyCode, c.modifiers, QString::fromUtf8(c.key)};
        EXPECT_EQ(s.display(), QString::fromUtf8(c.display));
        EXPECT_EQ(s.carbonModifiers(), c.carbon) << c.display;
    }
}

// Keys with a fixed name are found by code, whatever characters come with them: 36 is Return
// although its text is a carriage return. Other keys take their characters in upper case,
// including non-ASCII letters such as ä, and a key with neither a name nor characters becomes "?".
// Code 0 is an ordinary key here, not a marker for no key.
TEST(Shortcut, KeyName) {
    const std::tuple<quint32, const char*, const char*> cases[] = {
        {36, "\r", "Return"},   {48, "\t", "Tab"}, {49, " ", "Space"}, {51, "", "Backspace"},
        {53, "", "Esc"},        {96, "", "F5"},    {97, "", "F6"},     {98, "", "F7"},
        {99, "", "F3"},         {100, "", "F8"},   {101, "", "F9"},    {103, "", "F11"},
        {109, "", "F10"},       {111, "", "F12"},  {115, "", "Home"},  {116, "", "Page Up"},
        {117, "", "Delete"},    {118, "", "F4"},   {119, "", "End"},   {120, "", "F2"},
        {121, "", "Page Down"}, {122, "", "F1"},   {123, "", "Left"},  {124, "", "Right"},
        {125, "", "Down"},      {126, "", "Up"},   {3, "f", "F"},      {41, ";", ";"},
        {0, "ä", "Ä"},          {50, "", "?"},
    };
    for (const auto& [code, chars, name] : cases)
        EXPECT_EQ(Shortcut::keyName(code, QString::fromUtf8(chars)), QString::fromUtf8(name)) << code;
}

// All three fields are required and the key code must be a whole number that fits in 32 unsigned
// bits; 4294967296 is 2^32, the first value too large. Field order and additional fields do not
// matter. Empty input fails just as garbage does, so a missing result alone cannot tell a cleared
// shortcut from a damaged one, and loading preferences has to treat those two differently.
TEST(Shortcut, JsonForm) {
    const Shortcut s{3, 0x1C0000, "F"};
    EXPECT_EQ(Shortcut::fromJson(s.toJson()), s);
    const std::pair<const char*, bool> cases[] = {
        {R"({"keyCode":3,"modifiers":1835008,"key":"F"})", true},
        {R"({"key":"F","modifiers":1835008,"keyCode":3,"other":null})", true},
        {R"({"keyCode":3,"modifiers":1835008})", false},
        {R"({"keyCode":"3","modifiers":1835008,"key":"F"})", false},
        {R"({"keyCode":-1,"modifiers":1835008,"key":"F"})", false},
        {R"({"keyCode":3.5,"modifiers":1835008,"key":"F"})", false},
        {R"({"keyCode":4294967296,"modifiers":0,"key":"F"})", false},
        {R"([3,1835008,"F"])", false},
        {"", false},
    };
    for (const auto& [json, valid] : cases)
        EXPECT_EQ(Shortcut::fromJson(json).has_value(), valid) << json;
}

// The plain modifiers accept the key on either side, while the right-hand ones accept a single
// code: 54 matches both command and rightCommand, but 55 matches command only. The table must list
// the keys in the order of allCases.
TEST(TapKey, RawValuesKeyCodesAndGlyphs) {
    const std::tuple<TapKey, const char*, QSet<int>, const char*> cases[] = {
        {TapKey::command, "command", {54, 55}, "Super"},
        {TapKey::rightCommand, "rightCommand", {54}, "Right Super"},
        {TapKey::option, "option", {58, 61}, "Alt"},
        {TapKey::rightOption, "rightOption", {61}, "Right Alt"},
        {TapKey::control, "control", {59, 62}, "Ctrl"},
        {TapKey::shift, "shift", {56, 60}, "Shift"},
    };
    // ASSERT stops the test here on a mismatch, because the loop below indexes allCases by
    // position and would read past its end if it were shorter.
    ASSERT_EQ(allCases<TapKey>().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& [key, raw, codes, g] = cases[i];
        EXPECT_EQ(allCases<TapKey>()[i], key);
        EXPECT_EQ(rawValue(key), raw);
        EXPECT_EQ(fromRawValue<TapKey>(raw), key);
        EXPECT_EQ(keyCodes(key), codes) << raw;
        EXPECT_EQ(glyph(key), QString::fromUtf8(g));
    }
    EXPECT_EQ(fromRawValue<StartMode>("doubleTap"), StartMode::doubleTap);
    EXPECT_EQ(rawValue(StartMode::shortcut), "shortcut");
    // The order of the cases is checked too. begin() and end() come from separate calls, so
    // allCases must refer to the same underlying storage each time.
    EXPECT_EQ((std::vector(allCases<HoldKey>().begin(), allCases<HoldKey>().end())),
              (std::vector{HoldKey::option, HoldKey::control, HoldKey::command, HoldKey::shift}));
    EXPECT_EQ(rawValue(HoldKey::command), "command");
}
