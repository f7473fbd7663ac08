/*
 * Tests that depend on time run on a fake clock that moves only when advance() is called, so
 * timers fire in due order without waiting. Work that a timer hands to a queue must settle before
 * the next timer runs. The real thread-backed queue is tested as well, for order and for nested
 * sync calls.
 */
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/ThreadSerialQueue.h"

#include <atomic>
#include <gtest/gtest.h>

TEST(FakeScheduler, RunsTimersInOrderAsTimeAdvances) {
    FakePlatform fake;
    PlatformScope scope(fake);
    QStringList order;
    auto& s = sys::scheduler();
    s.after(2.0, [&] { order << "b"; });
    s.after(1.0, [&] { order << "a"; });
    const auto rep = s.every(0.75, [&] { order << "r"; });
    const auto cancelled = s.after(0.5, [&] { order << "never"; });
    s.cancel(cancelled);
    // Up to 1.9 the repeating timer fires at 0.75 and 1.5, with "a" between them at 1.0. "b" is
    // due at 2.0 and waits for the next step, which ends at 2.1.
    fake.advance(1.9);
    EXPECT_EQ(order, (QStringList{"r", "a", "r"}));
    s.cancel(rep);
    fake.advance(0.2);
    EXPECT_EQ(order, (QStringList{"r", "a", "r", "b"}));
    EXPECT_NEAR(fake.fakeClock.elapsed(), 2.1, 1e-9);
}

TEST(FakeScheduler, WorkQueuedByATimerSettlesBeforeTheNextTimer) {
    FakePlatform fake;
    PlatformScope scope(fake);
    QStringList order;
    auto queue = fake.queues->named("snagwise.test");
    sys::scheduler().after(1.0,
                           [&] { queue->async([&] { sys::scheduler().post([&] { order << "posted"; }); }); });
    sys::scheduler().after(1.5, [&] { order << "later"; });
    fake.advance(2);
    EXPECT_EQ(order, (QStringList{"posted", "later"}));
}

TEST(ThreadSerialQueue, RunsInOrderAndSyncFromInsideRunsInline) {
    platform::ThreadSerialQueue q("snagwise.test");
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i)
        q.async([&, i] { seen.push_back(i); });
    bool inner = false;
    // The outer sync waits for the 100 items queued before it, so seen can then be read without a
    // lock. The inner one must run in place: waiting for its own queue would never end.
    q.sync([&] { q.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
}
