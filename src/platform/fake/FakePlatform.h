/*
 * Bundles in-memory fakes for the platform's services, owned by value, so that a test can script
 * and inspect them directly while the program reaches them through the base class. The scheduler
 * shares the fake clock, and settling it also runs the serial queues. A test calls runUntilIdle
 * after an action that queues work, and advance to let time pass.
 */
#pragma once
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeCodeIdentity.h"
#include "platform/fake/FakeDefaults.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeEnvironment.h"
#include "platform/fake/FakeGlobalInput.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakeHttpClient.h"
#include "platform/fake/FakeLog.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeScreenCapture.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeSerialQueue.h"
#include "platform/fake/FakeStatusItem.h"
#include "platform/fake/FakeSyntheticInput.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/FakeWindowShapes.h"
#include "platform/fake/FakeWindowStack.h"
#include "platform/fake/FakeWorkspace.h"

// Every service as a scripted, in-process fake. Install it with PlatformScope.
class FakePlatform : public Platform {
public:
    // Points the base class's service pointers at the members below, so they are valid only while
    // this object lives.
    FakePlatform();

    // Runs queued work (serial queues and main-thread posts) until nothing is left.
    void runUntilIdle();
    // Moves the fake clock forward, running due timers and queued work on the way.
    void advance(double seconds);

    // Must stay ahead of fakeScheduler: members are built in the order they are declared, and the
    // scheduler binds a reference to the clock.
    platform::FakeClock fakeClock;
    platform::FakeScheduler fakeScheduler{fakeClock};
    platform::FakeSerialQueues fakeQueues;
    platform::FakeDefaultsStore fakeDefaults;
    platform::FakeLog fakeLog;
    platform::FakeEnvironment fakeEnv;
    platform::FakeLoginItem fakeLoginItem;
    platform::FakeWorkspace fakeWorkspace;
    platform::FakePasteboard fakePasteboard;
    platform::FakeDialogs fakeDialogs;
    platform::FakeStatusItem fakeStatusItem;
    platform::FakeScreens fakeScreens;
    platform::FakeWindowStack fakeWindowStack;
    platform::FakeScreenCapture fakeScreenCapture;
    platform::FakeAccessibility fakeAccessibility;
    platform::FakeGlobalInput fakeGlobalInput;
    platform::FakeHotKeys fakeHotKeys;
    platform::FakeSyntheticInput fakeSyntheticInput;
    platform::FakeUpdater fakeUpdater;
    platform::FakeHttpClient fakeHttp;
    platform::FakeCodeIdentity fakeCodeIdentity;
    platform::FakeWindowShapes fakeWindowShapes;
};
