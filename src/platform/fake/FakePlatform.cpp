/*
 * Wires the fakes into the platform's service pointers and drives them: queued and posted tasks
 * run in turn until both are idle, and advance moves time between two such runs.
 */
#include "platform/fake/FakePlatform.h"

FakePlatform::FakePlatform() {
    clock = &fakeClock;
    scheduler = &fakeScheduler;
    queues = &fakeQueues;
    defaults = &fakeDefaults;
    log = &fakeLog;
    env = &fakeEnv;
    loginItem = &fakeLoginItem;
    workspace = &fakeWorkspace;
    pasteboard = &fakePasteboard;
    dialogs = &fakeDialogs;
    statusItem = &fakeStatusItem;
    screens = &fakeScreens;
    windowStack = &fakeWindowStack;
    screenCapture = &fakeScreenCapture;
    accessibility = &fakeAccessibility;
    globalInput = &fakeGlobalInput;
    hotKeys = &fakeHotKeys;
    syntheticInput = &fakeSyntheticInput;
    updater = &fakeUpdater;
    http = &fakeHttp;
    codeIdentity = &fakeCodeIdentity;
    windowShapes = &fakeWindowShapes;
    fakeAccessibility.clock = &fakeClock;
    // Empties the serial queues after each timer, before the scheduler looks for the next.
    fakeScheduler.setSettle([this] { runUntilIdle(); });
}

void FakePlatform::runUntilIdle() {
    // A queued task may post and a posted one may queue, so one pass isn't enough; the bound ends
    // a loop of tasks that keep feeding each other.
    for (int guard = 0; guard < 100000; ++guard) {
        const bool a = fakeQueues.runAll();
        const bool b = fakeScheduler.drain();
        if (!a && !b)
            return;
    }
}

void FakePlatform::advance(double seconds) {
    // Work already waiting runs at the old time, so timers it starts count from there.
    runUntilIdle();
    fakeScheduler.advance(seconds);
    runUntilIdle();
}
