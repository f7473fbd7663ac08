/*
 * Feeds synthetic events to the input tap and checks its double-tap detector, its routing to
 * callbacks, and how it is installed, re-enabled and removed. The fake backend's send returns
 * whether the tap swallowed the event, which the key and mouse callbacks decide on the spot. A
 * double-tap is posted instead, so it shows up only after runUntilIdle. The detector's settings
 * come from the shared preferences.
 */
#include "session/InputTap.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

using Type = platform::InputEvent::Type;
using Fake = platform::FakeGlobalInput;

namespace {

constexpr quint64 cmd = 0x100000, shift = 0x20000, opt = 0x80000;

class InputTapTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
    // Has to come before prefs, because members are initialised in this order and Prefs::shared()
    // is to be called with the scope already in place.
    Prefs::SharedScope sharedPrefs;
    Prefs& prefs = Prefs::shared();
    Fake& backend = fake.fakeGlobalInput;
};

// One step of a detector case: a modifier change, or something happening in between.
struct Step {
    enum Kind { press, release, letter, click, move, scroll } kind;
    // The event's own time in seconds. Gaps between taps are set by these numbers, so no case has
    // to move a clock.
    double at;
    // The cases use 55 and 54 for the left and right command keys, and 58 and 61 for the two
    // option keys.
    qint64 code = 55;
    quint64 flags = cmd; // for press
};
Step press(double at, qint64 code = 55, quint64 flags = cmd) {
    return {Step::press, at, code, flags};
}
// The flags are 0 because no modifier is held any more once the key is up.
Step release(double at, qint64 code = 55) {
    return {Step::release, at, code, 0};
}
// Code and flags keep their defaults here; the loop does not use them for these kinds.
Step other(Step::Kind kind, double at) {
    return {kind, at};
}

struct DetectorCase {
    const char* name;
    std::vector<Step> steps;
    // The indexes count all the steps, releases and moves included. In the pointer move case the
    // second press is the fifth step, so its index is 4.
    std::vector<int> firesAfter; // indexes of the steps after which the double-tap ran
    TapKey key = TapKey::command;
    StartMode mode = StartMode::both;
    double interval = 0.3;
    bool recording = false;
};

TEST_F(InputTapTest, DoubleTapDetector) {
    // The interval runs from the first release to the second press: 1.1 to 1.4 is 0.30 s and
    // fires, 1.1 to 1.41 is not in time. That late press counts as a new first one, so release at
    // 1.5 and press at 1.7 fire at index 4. A first press may be held for 0.34 s but not 0.35 s.
    // Keys, clicks and scrolls in between reset the detector, pointer moves do not. A press that
    // fires does not serve as the first of another pair.
    const DetectorCase cases[] = {
        {"second press 0.30 s after the release fires", {press(1), release(1.1), press(1.4)}, {2}},
        {"it fires on the press, not on its release",
         {press(1), release(1.1), press(1.4), release(1.45)},
         {2}},
        {"0.31 s is too late and starts a new first press",
         {press(1), release(1.1), press(1.41), release(1.5), press(1.7)},
         {4}},
        {"a press held 0.35 s is no tap", {press(1), release(1.35), press(1.5)}, {}},
        {"a press held 0.34 s is one", {press(1), release(1.34), press(1.5)}, {2}},
        {"shift held while tapping",
         {press(1, 55, cmd | shift), release(1.1), press(1.2, 55, cmd | shift)},
         {}},
        {"shift held at the second press", {press(1), release(1.1), press(1.2, 55, cmd | shift)}, {}},
        {"another modifier key in between",
         {press(1), release(1.1), press(1.15, 56, shift), release(1.18, 56), press(1.2)},
         {}},
        {"command takes left then right",
         {press(1, 55), release(1.1, 55), press(1.2, 54)},
         {2},
         TapKey::command},
        {"right command takes the right key",
         {press(1, 54), release(1.1, 54), press(1.2, 54)},
         {2},
         TapKey::rightCommand},
        {"right command: the left key resets",
         {press(1, 55), release(1.1, 55), press(1.2, 54)},
         {},
         TapKey::rightCommand},
        {"right command: left key in between",
         {press(1, 54), release(1.1, 54), press(1.15, 55), press(1.2, 54)},
         {},
         TapKey::rightCommand},
        {"option", {press(1, 58, opt), release(1.1, 58), press(1.2, 61, opt)}, {2}, TapKey::option},
        {"a letter typed in between", {press(1), release(1.1), other(Step::letter, 1.15), press(1.2)}, {}},
        {"a click in between", {press(1), release(1.1), other(Step::click, 1.15), press(1.2)}, {}},
        {"a scroll in between", {press(1), release(1.1), other(Step::scroll, 1.15), press(1.2)}, {}},
        {"a pointer move in between",
         {press(1), other(Step::move, 1.05), release(1.1), other(Step::move, 1.15), press(1.2)},
         {4}},
        {"start mode shortcut",
         {press(1), release(1.1), press(1.2)},
         {},
         TapKey::command,
         StartMode::shortcut},
        {"start mode doubleTap",
         {press(1), release(1.1), press(1.2)},
         {2},
         TapKey::command,
         StartMode::doubleTap},
        {"recording on",
         {press(1), release(1.1), press(1.2)},
         {},
         TapKey::command,
         StartMode::both,
         0.3,
         true},
        {"a longer interval",
         {press(1), release(1.1), press(1.55)},
         {2},
         TapKey::command,
         StartMode::both,
         0.45},
        {"three taps fire once", {press(1), release(1.1), press(1.2), release(1.3), press(1.4)}, {2}},
    };
    for (const DetectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All four settings are written for each case, because the preferences outlive the loop
        // body and a value from the case before would otherwise carry over.
        prefs.setTapKey(c.key);
        prefs.setStartMode(c.mode);
        prefs.setTapInterval(c.interval);
        prefs.setRecording(c.recording);
        // A new tap per case starts with an empty detector, so a press left over from the previous
        // case cannot complete a pair.
        InputTap tap;
        int fired = 0;
        tap.onDoubleTap = [&] { ++fired; };
        ASSERT_TRUE(tap.start());
        std::vector<int> firesAfter;
        for (int i = 0; i < int(c.steps.size()); ++i) {
            const Step& s = c.steps[i];
            switch (s.kind) {
            case Step::press:
                backend.send(Fake::flagsChanged(s.code, s.flags, s.at));
                break;
            case Step::release:
                backend.send(Fake::flagsChanged(s.code, 0, s.at));
                break;
            case Step::letter:
                backend.send(Fake::keyDown(0, s.at));
                break;
            case Step::click:
                backend.send(Fake::mouse(Type::leftMouseDown, {5, 5}, s.at));
                break;
            case Step::move:
                backend.send(Fake::mouse(Type::mouseMoved, {5, 5}, s.at));
                break;
            case Step::scroll:
                backend.send(Fake::scroll({5, 5}, 1, false, s.at));
                break;
            }
            const int before = fired;
            // Running the posted work after every step ties a double-tap to the step that caused
            // it. Draining once at the end would give the count but not the index.
            fake.runUntilIdle();
            if (fired > before)
                firesAfter.push_back(i);
        }
        EXPECT_EQ(firesAfter, c.firesAfter);
    }
}

TEST_F(InputTapTest, TheDoubleTapRunsOnALaterMainTurnNotInsideTheTap) {
    InputTap tap;
    int fired = 0;
    tap.onDoubleTap = [&] { ++fired; };
    tap.start();
    backend.send(Fake::flagsChanged(55, cmd, 1));
    backend.send(Fake::flagsChanged(55, 0, 1.1));
    backend.send(Fake::flagsChanged(55, cmd, 1.2));
    EXPECT_EQ(fired, 0);
    // The third event completed the pair and left one posted call. Sending returned without
    // running the callback.
    EXPECT_EQ(fake.fakeScheduler.pendingPosts(), 1u);
    fake.runUntilIdle();
    EXPECT_EQ(fired, 1);
}

TEST_F(InputTapTest, RoutesEventsAndNeverSwallowsModifierChanges) {
    InputTap tap;
    QList<quint64> flags;
    QList<Type> mouse;
    QList<qint64> keys;
    tap.onFlags = [&](quint64 f) { flags << f; };
    // Claims every mouse event, so the loop below can expect true for each type. The key callback
    // claims only code 53, which shows that its answer is passed on for each event.
    tap.onMouse = [&](Type t, const platform::InputEvent&) {
        mouse << t;
        return true;
    };
    tap.onKey = [&](const platform::InputEvent& e) {
        keys << e.keyCode;
        return e.keyCode == 53;
    };
    tap.start();
    // onFlags returns nothing, so it has no way to claim the event; it is told about both the
    // press and the release.
    EXPECT_FALSE(backend.send(Fake::flagsChanged(58, opt, 0))) << "flags changed is never swallowed";
    EXPECT_FALSE(backend.send(Fake::flagsChanged(58, 0, 0)));
    EXPECT_TRUE(backend.send(Fake::keyDown(53)));
    EXPECT_FALSE(backend.send(Fake::keyDown(0)));
    for (Type t : {Type::leftMouseDown, Type::leftMouseUp, Type::leftMouseDragged, Type::rightMouseDown,
                   Type::rightMouseUp, Type::otherMouseDown, Type::mouseMoved, Type::scrollWheel})
        EXPECT_TRUE(backend.send(Fake::mouse(t, {1, 2})));
    EXPECT_EQ(flags, (QList<quint64>{opt, 0}));
    EXPECT_EQ(keys, (QList<qint64>{53, 0}));
    EXPECT_EQ(mouse, (QList<Type>{Type::leftMouseDown, Type::leftMouseUp, Type::leftMouseDragged,
                                  Type::rightMouseDown, Type::rightMouseUp, Type::otherMouseDown,
                                  Type::mouseMoved, Type::scrollWheel}));
}

// With no callback set, events must pass through to other applications, so an unset onKey or
// onMouse has to act like one that returns false.
TEST_F(InputTapTest, DefaultCallbacksSwallowNothing) {
    InputTap tap;
    tap.start();
    EXPECT_FALSE(backend.send(Fake::keyDown(53)));
    EXPECT_FALSE(backend.send(Fake::mouse(Type::leftMouseDown, {1, 1})));
    EXPECT_FALSE(backend.send(Fake::flagsChanged(55, cmd, 0)));
}

TEST_F(InputTapTest, StartIsIdempotentAndReportsARefusal) {
    InputTap tap;
    backend.canStart = false;
    EXPECT_FALSE(tap.start());
    EXPECT_FALSE(tap.running());
    backend.canStart = true; // trust granted later: the next start succeeds
    EXPECT_TRUE(tap.start());
    EXPECT_TRUE(tap.start());
    // The refused attempt and the successful one are counted; the third start finds the tap
    // running and installs nothing.
    EXPECT_EQ(backend.installs, 2);
    EXPECT_EQ(backend.tapCount(), 1);
    // One bit for each event type, ten in all: as many as the routing test sends, namely modifier
    // changes, key presses and eight mouse types. A type left out of the mask would not be
    // delivered to the tap.
    const quint64 expected = (1ull << 12) | (1ull << 10) | (1ull << 1) | (1ull << 2) | (1ull << 6) |
                             (1ull << 3) | (1ull << 4) | (1ull << 25) | (1ull << 5) | (1ull << 22);
    EXPECT_EQ(backend.mask(), expected);
}

TEST_F(InputTapTest, ReenablesItselfAfterTheSystemDisablesIt) {
    InputTap tap;
    int keys = 0;
    // The comma expression counts the key and then returns true, so the send below also shows that
    // the callback was reached.
    tap.onKey = [&](const platform::InputEvent&) { return ++keys, true; };
    tap.start();
    for (Type why : {Type::tapDisabledByTimeout, Type::tapDisabledByUserInput}) {
        backend.disable(why);
        EXPECT_TRUE(backend.enabled());
        EXPECT_TRUE(backend.send(Fake::keyDown(1)));
    }
    EXPECT_EQ(backend.enables, 2);
    // Two keys for two sends: the notices that the tap was disabled do not reach onKey.
    EXPECT_EQ(keys, 2);
}

TEST_F(InputTapTest, DestroyingTheTapTakesItOutOfTheBackend) {
    // Lives outside the block because the posted call is run after the tap has been destroyed.
    int fired = 0;
    {
        InputTap tap;
        tap.onDoubleTap = [&] { ++fired; };
        tap.start();
        backend.send(Fake::flagsChanged(55, cmd, 1));
        backend.send(Fake::flagsChanged(55, 0, 1.1));
        backend.send(Fake::flagsChanged(55, cmd, 1.2)); // posted, not yet run
    }
    EXPECT_EQ(backend.tapCount(), 0);
    // With the tap gone nobody is left to claim the key, so it passes through.
    EXPECT_FALSE(backend.send(Fake::keyDown(53)));
    fake.runUntilIdle();
    EXPECT_EQ(fired, 0) << "a double-tap posted before the tap went away does nothing";
}

} // namespace
