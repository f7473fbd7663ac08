// The client's scheduling and bookkeeping, against the scripted HTTP client.
#include "TelemetryFixture.h"

using Event = Telemetry::Event;
using platform::HttpResult;

namespace {

// Runs a client on the fixture's fake clock, scheduler and HTTP client, so hours of timers pass
// inside one advance() call. A test picks the way posts are answered before start(), because the
// first flush comes from start() itself.
struct ClientTest : TelemetryFixture {
    platform::FakeHttpClient& http = fake.fakeHttp;

    // Every post stays unanswered: the first flush stays in flight and the queue only grows.
    void neverAnswer() {
        http.autoReply = [](const auto&) { return std::optional<HttpResult>(); };
    }
    // The status is captured by value, as the reply function outlives this call.
    void answerAll(int status) {
        http.autoReply = [status](const auto&) { return std::optional<HttpResult>(HttpResult{status, {}}); };
    }
    QStringList queued(const Telemetry& t) const { return names(t.queue()); }

    // Starts a client that must stay switched off, over a queue file and a version left
    // by an earlier run.
    std::unique_ptr<Telemetry>
    startSwitchedOff(const QUrl& url = QUrl(QStringLiteral("https://stats.example/api/events"))) {
        storeQueue(3);
        defaults.set("telemetryLastVersion", QStringLiteral("0.9"));
        auto t = make(url);
        t->start();
        // Even a client that is off stores the running version, so a later start of the same
        // version has no change left to report.
        EXPECT_EQ(defaults.stringValue("telemetryLastVersion"), QStringLiteral("1.0.0"));
        return t;
    }
    // Nothing recorded, stored, posted or scheduled, through a day of timers and a quit.
    void expectNothingKept(Telemetry& t) {
        // 100000 seconds is more than a day, so the permission check, the 900-second flush and the
        // daily heartbeat would each have come due in a running client.
        t.record(Event::sessionEnd(1, 5, true));
        fake.advance(100000);
        EXPECT_TRUE(t.queue().isEmpty());
        EXPECT_FALSE(queueFileExists());
        EXPECT_FALSE(defaults.contains("telemetryLastHeartbeat"));
        // The install ID is made and stored on first use, so its absence shows that nothing asked
        // for one.
        EXPECT_FALSE(defaults.contains("telemetryInstallID"));
        t.flushOnQuit();
        EXPECT_TRUE(http.requests.isEmpty());
        EXPECT_FALSE(queueFileExists());
    }
};

} // namespace

TEST_F(ClientTest, FirstLaunchRecordsLaunchAndPermissionsAndStartsTheHeartbeatClock) {
    neverAnswer();
    auto t = make();
    t->record(Event::heartbeat()); // before start: dropped
    t->start();
    fake.runUntilIdle();
    EXPECT_EQ(queued(*t), (QStringList{"launch", "permissions"}));
    EXPECT_EQ(defaults.stringValue("telemetryLastVersion"), QStringLiteral("1.0.0"));
    // The stamp is in seconds, with the milliseconds as its fraction. It is set at start without a
    // heartbeat being recorded, which puts the first one a full day away.
    EXPECT_EQ(defaults.doubleValue("telemetryLastHeartbeat"),
              fake.fakeClock.now().toMSecsSinceEpoch() / 1000.0);
    ASSERT_EQ(http.requests.size(), 1);
    EXPECT_EQ(http.requests[0].timeout, 10.0);
    // Both events are posted and are still in the file: events leave the queue only once an answer
    // settles their batch, so a crash during a post doesn't lose them.
    EXPECT_EQ(postedEvents(http.requests[0].body).size(), 2);
    EXPECT_EQ(storedQueue().size(), 2);

    t->start(); // a second start changes nothing
    fake.runUntilIdle();
    EXPECT_EQ(t->queue().size(), 2);
    EXPECT_EQ(http.requests.size(), 1);
    // One timer each for the permission check, the flush and the hourly heartbeat check. A second
    // start that armed them again would show more.
    EXPECT_EQ(fake.fakeScheduler.pendingTimers(), 3u);

    // The first heartbeat comes at the first hourly check a day later.
    fake.advance(86399);
    EXPECT_FALSE(queued(*t).contains("heartbeat"));
    fake.advance(1);
    EXPECT_EQ(queued(*t).count("heartbeat"), 1);
    // The checks up to hour 47 find less than a day since the heartbeat at hour 24. The check at
    // hour 48 finds exactly 86400 seconds and records the next.
    fake.advance(3600 * 23);
    EXPECT_EQ(queued(*t).count("heartbeat"), 1);
    fake.advance(3600);
    EXPECT_EQ(queued(*t).count("heartbeat"), 2);
}

TEST_F(ClientTest, AnUpdateIsReportedBeforeTheLaunch) {
    neverAnswer();
    defaults.set("telemetryLastVersion", QString(45, QLatin1Char('9')));
    auto t = make();
    t->start();
    fake.runUntilIdle();
    ASSERT_EQ(queued(*t), (QStringList{"update_installed", "launch", "permissions"}));
    // The 45 characters stored above are cut to 40 when the event is made.
    EXPECT_EQ(t->queue()[0].props.value("from_version").toString(), QString(40, QLatin1Char('9')));
}

TEST_F(ClientTest, PermissionChangesAreReportedAtTheNextCheck) {
    neverAnswer();
    auto t = make();
    t->start();
    // Checks at 10, 20 and 30 seconds find the state that was reported at start and add nothing.
    fake.advance(30);
    EXPECT_EQ(queued(*t).count("permissions"), 1);
    fake.fakeAccessibility.trusted = false;
    fake.advance(10);
    ASSERT_EQ(queued(*t).count("permissions"), 2);
    const Event& last = t->queue().back();
    // The event holds both permissions, not just the one that changed, so the other keeps its
    // current value.
    EXPECT_EQ(last.props.value("accessibility"), Telemetry::Value::ofBool(false));
    EXPECT_EQ(last.props.value("screen_recording"), Telemetry::Value::ofBool(true));
    fake.fakeScreenCapture.granted = false;
    fake.advance(10);
    EXPECT_EQ(queued(*t).count("permissions"), 3);
    // Ten more checks pass with the new state already reported.
    fake.advance(100);
    EXPECT_EQ(queued(*t).count("permissions"), 3);
}

TEST_F(ClientTest, TheQueueKeepsTheNewest500) {
    neverAnswer();
    // The returned list keeps the ids in file order, which lets the test name the exact event that
    // must be at the front.
    const auto stored = storeQueue(800);
    auto t = make();
    t->start();
    fake.runUntilIdle();
    ASSERT_EQ(t->queue().size(), 500);
    EXPECT_EQ(t->queue().front().id, stored[302].id); // 300 older dropped at load, 2 more by the new events
    EXPECT_EQ(t->queue().back().name, QStringLiteral("permissions"));
    EXPECT_EQ(storedQueue().size(), 500);
    // With the queue full, 20 new events push out the 20 oldest, so the front moves from
    // stored[302] to stored[322].
    for (int i = 0; i < 20; ++i)
        t->record(Event::launch());
    fake.runUntilIdle();
    EXPECT_EQ(t->queue().size(), 500);
    EXPECT_EQ(t->queue().front().id, stored[322].id);
}

TEST_F(ClientTest, TheFlushTimerPostsEvery900Seconds) {
    answerAll(503);
    auto t = make();
    t->start();
    fake.runUntilIdle();
    EXPECT_EQ(http.requests.size(), 1);
    // A failed post is not repeated at once. It waits for the flush timer, here due 900 seconds
    // after start.
    fake.advance(899);
    EXPECT_EQ(http.requests.size(), 1);
    fake.advance(1);
    EXPECT_EQ(http.requests.size(), 2);
    EXPECT_EQ(t->queue().size(), 2); // 503 keeps everything
}

TEST_F(ClientTest, NoEndpointMeansSwitchedOffQueueIncluded) {
    auto t = startSwitchedOff(QUrl());
    expectNothingKept(*t);
    // The setting can't switch on a client without an endpoint. The changes are delivered during
    // the advance() in the next call.
    setSharing(false);
    setSharing(true);
    expectNothingKept(*t);
}

TEST_F(ClientTest, EnvironmentSwitchRecordsNothingAndDeletesTheStoredQueue) {
    fake.fakeEnv.setValue("SNAGWISE_NO_TELEMETRY", "1");
    auto t = startSwitchedOff();
    expectNothingKept(*t);
    setSharing(false);
    setSharing(true); // the switch wins over the setting
    expectNothingKept(*t);
}

TEST_F(ClientTest, SettingOffAtStartDeletesTheStoredQueue) {
    // Set before the client exists, so start() already finds sharing off.
    setSharing(false);
    auto t = startSwitchedOff();
    expectNothingKept(*t);

    // Turning it on resumes without reloading a file or recording a launch.
    storeQueue(3);
    setSharing(true);
    EXPECT_TRUE(t->queue().isEmpty()); // the change arrives on a later turn
    fake.runUntilIdle();
    // No reply is scripted here, so the permissions event is in flight and therefore still queued.
    EXPECT_EQ(queued(*t), QStringList{"permissions"});
    EXPECT_EQ(fake.fakeScheduler.pendingTimers(), 3u);
}

TEST_F(ClientTest, SettingOffThenOnDropsTheQueueAndReportsPermissionsAgain) {
    neverAnswer();
    auto t = make();
    t->start();
    fake.advance(20);
    ASSERT_EQ(queued(*t), (QStringList{"launch", "permissions"}));
    setSharing(false);
    // The setting change reaches the client as queued work, so the queue is emptied only when that
    // work runs.
    fake.runUntilIdle();
    EXPECT_TRUE(t->queue().isEmpty());
    EXPECT_FALSE(queueFileExists());
    t->record(Event::heartbeat());
    fake.advance(100);
    EXPECT_TRUE(t->queue().isEmpty());
    // This is the post made at start. Neither the record() above nor the change of setting added
    // another.
    EXPECT_EQ(http.requests.size(), 1);

    setSharing(true);
    fake.runUntilIdle();
    EXPECT_EQ(queued(*t), QStringList{"permissions"}); // nothing changed, reported all the same
    EXPECT_EQ(fake.fakeScheduler.pendingTimers(), 3u);
    // The report made on resuming is the new baseline, so the first check after it adds nothing.
    fake.advance(10);
    EXPECT_EQ(queued(*t), QStringList{"permissions"});
}

TEST_F(ClientTest, DeliveredBatchesAreFollowedAtOnceByTheNext) {
    answerAll(200);
    storeQueue(248);
    auto t = make();
    t->start();
    fake.runUntilIdle();
    // 248 stored events plus launch and permissions make 250, sent as 100, 100 and 50. The clock
    // never moves here, so the later batches can't come from the flush timer.
    ASSERT_EQ(http.requests.size(), 3);
    EXPECT_EQ(postedEvents(http.requests[0].body).size(), 100);
    EXPECT_EQ(postedEvents(http.requests[1].body).size(), 100);
    EXPECT_EQ(postedEvents(http.requests[2].body).size(), 50);
    EXPECT_TRUE(t->queue().isEmpty());
    EXPECT_FALSE(queueFileExists());
}

TEST_F(ClientTest, QuitPostsAtMost100AndKeepsTheRestInTheFile) {
    int n = 0;
    // The first post gets 503 and leaves all 150 events queued for the quit; the second, made by
    // the quit, gets 200.
    http.autoReply = [&n](const auto&) {
        return std::optional<HttpResult>(HttpResult{n++ == 0 ? 503 : 200, {}});
    };
    storeQueue(148);
    auto t = make();
    t->start();
    fake.runUntilIdle();
    EXPECT_EQ(t->queue().size(), 150);
    t->flushOnQuit();
    // The quit sends one batch and doesn't go on to the next, unlike a normal flush: 150 - 100
    // leaves 50 for the file.
    ASSERT_EQ(http.requests.size(), 2);
    EXPECT_EQ(postedEvents(http.requests[1].body).size(), 100);
    EXPECT_EQ(storedQueue().size(), 50);
    EXPECT_EQ(fake.fakeQueues.fake("snagwise.telemetry")->pending(), 0u);
}

TEST_F(ClientTest, AtQuitOnlyA2xxAnswerCounts) {
    int n = 0;
    http.autoReply = [&n](const auto&) {
        // In a normal flush a 404 removes the batch. At quit the same answer keeps it, so both
        // events must still be in the file.
        return std::optional<HttpResult>(HttpResult{n++ == 0 ? 503 : 404, {}});
    };
    auto t = make();
    t->start();
    fake.runUntilIdle();
    t->flushOnQuit();
    EXPECT_EQ(http.requests.size(), 2);
    EXPECT_EQ(storedQueue().size(), 2);
}

TEST_F(ClientTest, QuitWhileAFlushIsInFlightDoesNotPostAgainAndWritesTheWholeQueue) {
    neverAnswer();
    auto t = make();
    t->start();
    fake.runUntilIdle();
    ASSERT_TRUE(t->isSending());
    t->record(Event::heartbeat());
    // Posting now would send launch and permissions twice. The batch in flight is written along
    // with the heartbeat, since no answer has settled it yet.
    t->flushOnQuit();
    EXPECT_EQ(http.requests.size(), 1);
    EXPECT_EQ(names(storedQueue()), (QStringList{"launch", "permissions", "heartbeat"}));
}

TEST_F(ClientTest, QuitWithAnEmptyQueueRemovesTheFile) {
    answerAll(200);
    auto t = make();
    t->start();
    fake.runUntilIdle();
    ASSERT_TRUE(t->queue().isEmpty());
    storeQueue(2); // a stale file the quit must not leave behind
    t->flushOnQuit();
    // The single request is the one from start: with an empty queue the quit posts nothing.
    EXPECT_EQ(http.requests.size(), 1);
    EXPECT_FALSE(queueFileExists());
}

TEST_F(ClientTest, ALateAnswerRemovesOnlyItsOwnEvents) {
    auto t = make(); // answers by hand
    t->start();
    fake.runUntilIdle();
    ASSERT_EQ(http.pending(), 1);
    setSharing(false);
    // Lets the client see the switch go off before it goes on again, so the first two events are
    // really dropped while their post is out.
    fake.runUntilIdle();
    setSharing(true);
    fake.runUntilIdle();
    ASSERT_EQ(queued(*t), QStringList{"permissions"}); // not posted: a batch is still out
    EXPECT_EQ(http.requests.size(), 1);
    // The answer settles the two dropped events, which are matched by identity. Removing by count
    // would take the new permissions event with them.
    http.reply({200, {}});
    fake.runUntilIdle();
    EXPECT_EQ(queued(*t), QStringList{"permissions"});
    // The end of the old post frees the client to send the waiting event at once.
    ASSERT_EQ(http.requests.size(), 2);
    EXPECT_EQ(postedEvents(http.requests[1].body).size(), 1);
}

TEST_F(ClientTest, TheSharedClientKeepsItsQueueInTheFeedbackRoot) {
    Telemetry::SharedScope scope;
    Telemetry& shared = Telemetry::shared();
    EXPECT_EQ(&Telemetry::shared(), &shared);
    EXPECT_EQ(shared.file(), home.path() + QStringLiteral("/.snagwise/telemetry-queue.json"));
    // The checks below hold only for a client that is off, so a build that names a host stops
    // here.
    if (!Telemetry::endpoint().isEmpty())
        return;
    // A build without a statistics host keeps nothing.
    storeQueue(2);
    shared.start();
    fake.runUntilIdle();
    EXPECT_FALSE(shared.enabled());
    EXPECT_FALSE(queueFileExists());
    EXPECT_TRUE(http.requests.isEmpty());
}
