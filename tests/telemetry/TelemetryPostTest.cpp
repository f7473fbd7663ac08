// Posting through the real HTTP client to a local server on its own thread.
#include "LocalHttpServer.h"
#include "TelemetryFixture.h"
#include "platform/qt/QtHttpClient.h"

using Event = Telemetry::Event;
using Mode = LocalHttpServer::Mode;
using platform::QtHttpClient;

namespace {

// Puts the real HTTP client into the fake platform, while the clock and the scheduler stay fake.
// Answers therefore take real time and arrive from another thread, so tests wait with waitUntil,
// and the flush timer can't add a post of its own. Plain HTTP to loopback has to be allowed, as
// the local server doesn't speak HTTPS.
struct PostTest : TelemetryFixture {
    QtHttpClient client{QtHttpClient::Schemes::httpsOrLoopbackHttp};
    PostTest() { fake.http = &client; }

    // Starts a client whose first flush goes to url, and waits for that flush to end.
    std::unique_ptr<Telemetry> startAndSettle(const QUrl& url) {
        auto t = make(url);
        t->start();
        // The flush counts as sending before start() returns. Without that, the wait below could
        // end at once, before anything was posted.
        EXPECT_TRUE(t->isSending());
        EXPECT_TRUE(waitUntil([&] { return !t->isSending(); }));
        return t;
    }
};

LocalHttpServer::Script always(Mode mode, int status = 200) {
    // Mode and status are copied into the script, which the server calls long after this function
    // has returned.
    return [=](int) { return LocalHttpServer::Action{mode, status}; };
}

} // namespace

TEST_F(PostTest, A250EventQueueGoesOutAs100Then100Then50) {
    LocalHttpServer server(always(Mode::answer, 200));
    storeQueue(248); // with the launch and permissions events of this run: 250
    auto t = make(server.url());
    t->start();
    // Both conditions are needed: the server counts the third request before the client has dealt
    // with its answer, and the queue and the file are settled only after that.
    ASSERT_TRUE(waitUntil([&] { return server.count() == 3 && !t->isSending(); }));
    const auto bodies = server.bodies();
    EXPECT_EQ(postedEvents(bodies[0]).size(), 100);
    EXPECT_EQ(postedEvents(bodies[1]).size(), 100);
    EXPECT_EQ(postedEvents(bodies[2]).size(), 50);
    // The newest event is last in the last batch, so batches are taken from the old end and keep
    // their order.
    EXPECT_EQ(postedEvents(bodies[2]).last().toObject().value("name").toString(),
              QStringLiteral("permissions"));
    EXPECT_TRUE(t->queue().isEmpty());
    EXPECT_FALSE(queueFileExists());
    // Header names ignore case, so the whole head is lowered before it is searched.
    const QByteArray head = server.heads()[0].toLower();
    EXPECT_TRUE(head.startsWith("post /api/events http/1.1")) << head.constData();
    EXPECT_TRUE(head.contains("content-type: application/json"));
    EXPECT_FALSE(head.contains("cookie"));
}

TEST_F(PostTest, WhichAnswersRemoveTheBatchAndWhichKeepIt) {
    // A 2xx answer removes the batch, and so do 400 and 404: sending the same bytes again would
    // hold up the events behind them. 429, 503, a redirect and a connection closed without an
    // answer keep it for a later flush.
    const struct {
        Mode mode;
        int status;
        bool removed;
    } cases[] = {
        {Mode::answer, 200, true},  {Mode::answer, 204, true},  {Mode::answer, 400, true},
        {Mode::answer, 404, true},  {Mode::answer, 429, false}, {Mode::answer, 503, false},
        {Mode::answer, 302, false}, {Mode::close, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " mode " << int(c.mode));
        // Clears what the previous case kept, so each client starts with only its own launch and
        // permissions events. That makes the expected size exactly 0 or 2.
        Telemetry::write(std::nullopt, queueFile());
        LocalHttpServer server(always(c.mode, c.status));
        auto t = startAndSettle(server.url());
        // Qt sends a post once more when the first connection closes without an answer.
        EXPECT_EQ(server.count() >= 1 && server.count() <= (c.mode == Mode::close ? 2 : 1), true)
            << server.count();
        EXPECT_EQ(t->queue().size(), c.removed ? 0 : 2);
        EXPECT_EQ(storedQueue().size(), c.removed ? 0 : 2);
    }
    Telemetry::write(std::nullopt, queueFile());
    // A connection that is never made counts like a missing answer, and the batch stays in memory
    // and in the file.
    auto refused = startAndSettle(LocalHttpServer::refusingUrl());
    EXPECT_EQ(refused->queue().size(), 2);
    EXPECT_EQ(storedQueue().size(), 2);
}

TEST_F(PostTest, AnEventRecordedWhileABatchIsInFlightSurvivesItsSuccess) {
    LocalHttpServer server([](int index) {
        return index == 0 ? LocalHttpServer::Action{Mode::hold, 200}
                          : LocalHttpServer::Action{Mode::answer, 503};
    });
    auto t = make(server.url());
    t->start();
    // The batch is fixed once the server has the request, so the event recorded next can't be part
    // of it.
    ASSERT_TRUE(server.waitForCount(1));
    t->record(Event::sessionEnd(2, 30, true));
    server.release();
    // Only the in-flight batch is removed, and the rest follows at once (kept by the 503).
    ASSERT_TRUE(waitUntil([&] { return server.count() == 2 && !t->isSending(); }));
    EXPECT_EQ(names(t->queue()), QStringList{"session_end"});
    EXPECT_EQ(names(storedQueue()), QStringList{"session_end"});
    // The second post has only the session_end event, which shows that the first two were not sent
    // again.
    EXPECT_EQ(postedEvents(server.bodies()[1]).size(), 1);
}

TEST_F(PostTest, SwitchingOffWhileInFlightEmptiesTheQueueWithNoRepost) {
    LocalHttpServer server(always(Mode::hold, 200));
    auto t = make(server.url());
    t->start();
    ASSERT_TRUE(server.waitForCount(1));
    setSharing(false);
    // The queue must empty while the post is still held, so switching off doesn't wait for the
    // network.
    ASSERT_TRUE(waitUntil([&] { return t->queue().isEmpty() && !queueFileExists(); }));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !t->isSending(); }));
    // Gives a wrong second post real time to reach the server before the count is checked.
    QThread::msleep(50);
    fake.runUntilIdle();
    EXPECT_EQ(server.count(), 1); // the late answer finds nothing to remove or send
    EXPECT_TRUE(t->queue().isEmpty());
    setSharing(true); // a new queue: only the permissions of this resume
    ASSERT_TRUE(waitUntil([&] { return server.count() == 2 && !t->isSending(); }));
    const QJsonArray second = postedEvents(server.bodies()[1]);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].toObject().value("name").toString(), QStringLiteral("permissions"));
}

TEST_F(PostTest, QuitWithNoAnswerReturnsAfterTwoSecondsWithTheBatchKept) {
    // The 503 ends the first flush and leaves the batch queued. A post still in flight would keep
    // the quit from sending, and there would be no wait to measure.
    LocalHttpServer server([](int index) {
        return index == 0 ? LocalHttpServer::Action{Mode::answer, 503}
                          : LocalHttpServer::Action{Mode::silent, 0};
    });
    auto t = startAndSettle(server.url());
    ASSERT_EQ(t->queue().size(), 2);
    const auto begin = std::chrono::steady_clock::now();
    t->flushOnQuit();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The wait runs on real time, not on the fake clock. The bounds leave room on both sides of
    // two seconds for an early timer and a slow machine.
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(server.count(), 2);
    EXPECT_EQ(names(storedQueue()), (QStringList{"launch", "permissions"}));
}

TEST_F(PostTest, QuitDeliversAndRemovesTheFile) {
    LocalHttpServer server([](int index) {
        return LocalHttpServer::Action{Mode::answer, index == 0 ? 503 : 200};
    });
    auto t = startAndSettle(server.url());
    // The quit blocks until the answer is in and the file is gone, so the checks can follow
    // directly without waitUntil.
    t->flushOnQuit();
    EXPECT_EQ(server.count(), 2);
    EXPECT_TRUE(t->queue().isEmpty());
    EXPECT_FALSE(queueFileExists());
}

// The second mode widens the rule for http to a loopback address only. It doesn't admit another
// scheme on loopback or plain http to another host, and a URL without a scheme is refused.
TEST(HttpClient, OnlyHttpsUnlessLoopbackHttpIsAllowed) {
    using S = QtHttpClient::Schemes;
    EXPECT_TRUE(QtHttpClient::allowed(QUrl("https://stats.example/api/events"), S::httpsOnly));
    EXPECT_FALSE(QtHttpClient::allowed(QUrl("http://stats.example/api/events"), S::httpsOnly));
    EXPECT_FALSE(QtHttpClient::allowed(QUrl("http://127.0.0.1:8080/api/events"), S::httpsOnly));
    EXPECT_TRUE(QtHttpClient::allowed(QUrl("http://127.0.0.1:8080/api/events"), S::httpsOrLoopbackHttp));
    EXPECT_FALSE(QtHttpClient::allowed(QUrl("http://stats.example/api/events"), S::httpsOrLoopbackHttp));
    EXPECT_FALSE(QtHttpClient::allowed(QUrl("ftp://127.0.0.1/x"), S::httpsOrLoopbackHttp));
    EXPECT_FALSE(QtHttpClient::allowed(QUrl(), S::httpsOnly));
}

TEST(HttpClient, ARefusedSchemeNeverReachesTheServer) {
    LocalHttpServer server(always(Mode::answer, 200));
    QtHttpClient client; // HTTPS only, as in the program
    std::mutex m;
    std::condition_variable cv;
    std::optional<platform::HttpResult> result;
    // The callback may run on another thread, so the result is guarded by the mutex. The lock
    // below is taken only after this call, so a callback made during the call wouldn't deadlock.
    client.postJSON(server.url(), "{}", 10, [&](platform::HttpResult r) {
        std::lock_guard lock(m);
        result = r;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // The condition is tested before waiting, so a result that came in earlier is not missed.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return result.has_value(); }));
    // Status 0 stands for no HTTP answer, and the error text gives the cause. A refusal is still
    // reported through the callback, so a caller waiting for it is not left hanging.
    EXPECT_EQ(result->status, 0);
    EXPECT_FALSE(result->error.isEmpty());
    EXPECT_EQ(server.count(), 0);
}
