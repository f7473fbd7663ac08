/*
 * Drives the shortcut recorder from a click or start() through key presses to a stored, refused or
 * cancelled shortcut. The refusal rules are tested alone as a static function; the fixture tests
 * then send keys to a separate widget and watch three things together: the bound value, the
 * recorder's state and the recording flag in the preferences. That flag must fall again on each
 * way out of recording: accept, Escape, click, hide and destruction. Message timing runs on the
 * fake clock, so tests advance it instead of waiting.
 */
#include "controls/ShortcutRecorder.h"
#include "platform/fake/FakePlatform.h"
#include "support/Input.h"

#include <gtest/gtest.h>

namespace {

// Modifier bits as a Shortcut stores them. They combine with OR, and kCmd is the one shown as
// "Super" and set by Qt's Meta modifier.
constexpr quint64 kShift = 0x20000, kCtrl = 0x40000, kOpt = 0x80000, kCmd = 0x100000;
const Shortcut kStart{3, kCtrl | kOpt | kCmd, "F"};

// The rows show where one rule ends and the next begins. Shift alone does not count as a modifier,
// the common-key rule needs Ctrl with nothing else held, and a clash needs the same modifiers:
// Ctrl+Alt+Super+F is taken, but adding Shift frees it. The entry without a shortcut stands for an
// action that has none set and must clash with nothing.
TEST(ShortcutRecorder, RefusalRules) {
    const QList<ShortcutRecorder::Other> others{{std::nullopt, "opens the review panel"},
                                                {kStart, "starts a session"}};
    struct Case {
        Shortcut candidate;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {{0, 0, "A"}, "Add Ctrl, Alt or Super"},
        {{0, kShift, "A"}, "Add Ctrl, Alt or Super"},
        // Programs take their own shortcuts with Ctrl here, so Ctrl alone is what clashes.
        {{1, kCtrl, "S"}, "Ctrl+S is Save in most apps"},
        {{43, kCtrl, ","}, "Ctrl+, is Settings in most apps"},
        {{12, kCtrl, "Q"}, "Ctrl+Q is Quit in most apps"},
        {{1, kCmd, "S"}, nullptr},
        {{1, kShift | kCtrl, "S"}, nullptr},
        {{1, kOpt | kCtrl, "S"}, nullptr},
        {{3, kCtrl | kOpt | kCmd, "F"}, "Ctrl+Alt+Super+F already starts a session"},
        {{3, kShift | kCtrl | kOpt | kCmd, "F"}, nullptr},
        {{40, kCmd, "K"}, nullptr},
        {{40, kCtrl, "K"}, nullptr},
    };
    for (const auto& c : cases) {
        const auto r = ShortcutRecorder::refusal(c.candidate, others);
        if (c.refusal)
            EXPECT_EQ(r, QString(c.refusal)) << c.candidate.display().toStdString();
        else
            EXPECT_FALSE(r) << c.candidate.display().toStdString() << " -> " << r.value_or("").toStdString();
    }
    // An "already" clash outranks the common-key rule.
    const QList<ShortcutRecorder::Other> clash{{Shortcut{1, kCtrl, "S"}, "starts a session"}};
    EXPECT_EQ(ShortcutRecorder::refusal({1, kCtrl, "S"}, clash), QString("Ctrl+S already starts a session"));
}

// Members are built in the order written, so the fake platform is in place before the preferences.
// The recorder is a local of the test body and goes before them, which matters because it works on
// the binding and preferences held here.
class RecorderTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs prefs;
    std::optional<Shortcut> value = Shortcut{1, kCtrl | kOpt | kCmd, "S"};
    // Reads and writes go straight to the value member, so a test sees at once whether the
    // recorder stored anything.
    Binding<std::optional<Shortcut>> binding{[this] { return value; },
                                             [this](const std::optional<Shortcut>& s) { value = s; }};
    input::KeySink target; // where key presses are aimed; the recorder sees them first
};

TEST_F(RecorderTest, RecordsAcceptedPressAndStops) {
    ShortcutRecorder rec(binding, prefs, {{kStart, "starts a session"}});
    EXPECT_EQ(rec.state(), ShortcutField::State::set({"Ctrl", "Alt", "Super", "S"}));
    input::click(rec.field());
    EXPECT_TRUE(rec.isRecording());
    EXPECT_TRUE(prefs.recording());
    EXPECT_EQ(rec.state(), ShortcutField::State::recording());

    EXPECT_FALSE(input::key(&target, Qt::Key_Shift, Qt::ShiftModifier, 50)); // modifiers alone pass
    EXPECT_TRUE(rec.isRecording());
    // input::key returns true when the recorder took the press. Super+Shift+K is stored as
    // 0x100000 | 0x20000 = 0x120000 with key code 40, and the same press ends the recording.
    EXPECT_TRUE(input::key(&target, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier));
    EXPECT_EQ(value, (Shortcut{40, kShift | kCmd, "K"}));
    EXPECT_FALSE(rec.isRecording());
    EXPECT_FALSE(prefs.recording());
    EXPECT_FALSE(input::key(&target, Qt::Key_K, Qt::MetaModifier)); // no longer watched
}

TEST_F(RecorderTest, EscapeCancelsAndKeepsTheShortcut) {
    ShortcutRecorder rec(binding, prefs, {});
    const auto before = value;
    rec.start();
    // Escape is swallowed although it records nothing, so the widget the key was aimed at does not
    // act on it as well.
    EXPECT_TRUE(input::key(&target, Qt::Key_Escape));
    EXPECT_EQ(value, before);
    EXPECT_FALSE(rec.isRecording());
    EXPECT_FALSE(prefs.recording());
    EXPECT_EQ(rec.state(), ShortcutField::State::set(before->caps()));
}

// On the fake clock A is refused at 0 s and Ctrl+S at 1.0 s. At 2.0 s the first message would have
// ended (1.6 s), but the second must still show; it ends at 2.6 s, so at 2.61 s the state is plain
// recording again. The stored shortcut is untouched throughout.
TEST_F(RecorderTest, RefusalShowsFor1_6sWhileCaptureGoesOn) {
    ShortcutRecorder rec(binding, prefs, {});
    rec.start();
    EXPECT_TRUE(input::key(&target, Qt::Key_A));
    EXPECT_EQ(rec.state(), ShortcutField::State::taken("Add Ctrl, Alt or Super"));
    EXPECT_TRUE(rec.isRecording());
    fake.advance(1.0);
    // A second refusal replaces the message and keeps it for its own 1.6 s.
    EXPECT_TRUE(input::key(&target, Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(rec.taken(), QString("Ctrl+S is Save in most apps"));
    fake.advance(1.0);
    EXPECT_EQ(rec.taken(), QString("Ctrl+S is Save in most apps"));
    fake.advance(0.61);
    EXPECT_FALSE(rec.taken());
    EXPECT_EQ(rec.state(), ShortcutField::State::recording());
    EXPECT_EQ(value, (Shortcut{1, kCtrl | kOpt | kCmd, "S"}));
}

// Both refusals have the same text, so comparing texts cannot tell which one a timer belongs to.
// The first timer is due at 1.6 s and the check is at 1.7 s, while the message renewed at 1.0 s
// has to last until 2.6 s.
TEST_F(RecorderTest, SameRefusalTwiceStaysItsFullTime) {
    ShortcutRecorder rec(binding, prefs, {});
    rec.start();
    input::key(&target, Qt::Key_A);
    fake.advance(1.0);
    input::key(&target, Qt::Key_B);
    fake.advance(0.7); // the first message's timer is due now
    EXPECT_EQ(rec.taken(), QString("Add Ctrl, Alt or Super"));
}

TEST_F(RecorderTest, ClickWhileRecordingStopsAndStartingClearsTheMessage) {
    ShortcutRecorder rec(binding, prefs, {});
    input::click(rec.field());
    // Leaves a refusal message showing, so that the later restart has something to clear.
    input::key(&target, Qt::Key_A);
    input::click(rec.field());
    EXPECT_FALSE(rec.isRecording());
    EXPECT_FALSE(prefs.recording());
    input::click(rec.field());
    EXPECT_FALSE(rec.taken());
    EXPECT_EQ(rec.state(), ShortcutField::State::recording());
}

TEST_F(RecorderTest, ClearEmptiesTheSetting) {
    ShortcutRecorder rec(binding, prefs, {});
    rec.resize(rec.sizeHint());
    QWidget* clear = rec.field()->clearButton();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->toolTip(), "Clear");
    // The button belongs to the set state, so once the click has emptied the value the field
    // offers none. The pointer is therefore not used again after this line.
    input::click(clear);
    EXPECT_FALSE(value);
    EXPECT_EQ(rec.state(), ShortcutField::State::empty());
    EXPECT_EQ(rec.field()->clearButton(), nullptr);
}

TEST_F(RecorderTest, DestroyedOrHiddenWhileRecordingLowersTheFlag) {
    {
        ShortcutRecorder rec(binding, prefs, {});
        rec.start();
        EXPECT_TRUE(prefs.recording());
    }
    EXPECT_FALSE(prefs.recording());
    // With the recorder gone, a press that would have been accepted reaches its target unhandled.
    EXPECT_FALSE(input::key(&target, Qt::Key_K, Qt::MetaModifier)); // the filter went with it

    ShortcutRecorder shown(binding, prefs, {});
    shown.show();
    // Recording starts on a widget that is already visible, so hide() is a real change that has to
    // end it.
    shown.start();
    shown.hide();
    EXPECT_FALSE(shown.isRecording());
    EXPECT_FALSE(prefs.recording());
}

TEST_F(RecorderTest, CapsLockAndKeypadBitsAreDropped) {
    ShortcutRecorder rec(binding, prefs, {});
    rec.start();
    // Ctrl is the one modifier that may remain: with the keypad bit left in, the stored shortcut
    // would not equal the same keys pressed without it.
    input::key(&target, Qt::Key_5, Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(value, (Shortcut{87, kCtrl, "5"}));
}

TEST(ShortcutField, SizesAndActiveStates) {
    FakePlatform fake;
    PlatformScope scope(fake);
    using State = ShortcutField::State;
    // These states share the minimum size, so the field does not jump when recording starts or the
    // shortcut is cleared. A long refusal may widen it but never makes it taller.
    for (const State& s : {State::empty(), State::recording(), State::set({"Super", "K"})}) {
        ShortcutField f(s);
        EXPECT_DOUBLE_EQ(f.fieldSize().height(), 28);
        EXPECT_DOUBLE_EQ(f.fieldSize().width(), 132);
    }
    ShortcutField longer(State::taken("Ctrl+Alt+Super+F already opens the review panel"));
    EXPECT_GT(longer.fieldSize().width(), 132);
    EXPECT_DOUBLE_EQ(longer.fieldSize().height(), 28);
    EXPECT_TRUE(longer.active());
    EXPECT_FALSE(ShortcutField(State::set({"F"})).active());
    // Only the set state with a clear action offers the clear button.
    ShortcutField noClear(State::set({"F"}));
    EXPECT_EQ(noClear.clearButton(), nullptr);
    // A clear action is passed here, so the missing button is due to the state and not to a
    // missing action.
    ShortcutField recording(State::recording(), [] {});
    EXPECT_EQ(recording.clearButton(), nullptr);
}

} // namespace
