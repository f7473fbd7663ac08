// The hover lookup on its own, stepping its queue by hand: what the session cannot arrange
// through input is a result it refuses while another position waits behind it.
#include "session/HoverLookup.h"
#include "MailWindow.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

TEST(HoverLookupAlone, ARefusedResultStillStartsThePositionWaitingBehindIt) {
    FakePlatform fake;
    PlatformScope scope(fake);
    const MailWindow mail = MailWindow::add(fake);
    bool accepting = false;
    int changes = 0;
    HoverLookup hover({[&] { return accepting; }, [&] { ++changes; }});
    auto ax = fake.fakeQueues.fake(QStringLiteral("snagwise.ax"));

    hover.scheduleLookup(QPointF(140, 165)); // on the button: goes out at once
    hover.scheduleLookup(QPointF(300, 400)); // in the article only: waits for the first
    ASSERT_TRUE(hover.lookupBusy());
    ax->runAll();
    fake.fakeScheduler.drain(); // the first result arrives and is refused
    EXPECT_TRUE(hover.levels().isEmpty());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(hover.lookupBusy()) << "the waiting position went out";

    accepting = true;
    fake.runUntilIdle();
    EXPECT_FALSE(hover.lookupBusy());
    EXPECT_EQ(changes, 1);
    ASSERT_FALSE(hover.levels().isEmpty());
    EXPECT_EQ(hover.levels().first().frame, mail.article->frame);
    EXPECT_EQ(hover.window()->pid, MailWindow::pid);
}
