/*
 * Checks how the thread store reads, sorts, groups and searches agent threads, with a listed
 * destination in place of the real app. A test sets the destination's list or failure, calls
 * refresh and lets the fake platform run until idle, since results arrive only then; seed puts a
 * list in directly. The store's lists, errors and loading set are read afterwards. Time comes from
 * the fake clock, so day groups don't depend on when the tests run.
 */
#include "delivery/ThreadStore.h"
#include "core/Failures.h"
#include "platform/fake/FakePlatform.h"
#include "support/ListedDestination.h"

#include <gtest/gtest.h>

namespace {

AgentThread makeThread(QString id, QDateTime updated, QString title = {},
                       std::optional<QString> folder = {}) {
    AgentThread t;
    t.id = std::move(id);
    t.app = AppID::codex;
    // The id has already been moved into t, so the fallback title must be read from t.id; the
    // parameter no longer holds it.
    t.title = title.isEmpty() ? t.id : std::move(title);
    t.updated = std::move(updated);
    t.folder = std::move(folder);
    return t;
}

// Counts a signal's emissions.
struct Spy {
    // The slot keeps this spy's address, so a spy must not be moved or destroyed while the store
    // can still emit.
    template <typename Signal> Spy(ThreadStore* store, Signal signal) {
        QObject::connect(store, signal, store, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

QStringList ids(const QList<AgentThread>& threads) {
    QStringList out;
    for (const AgentThread& t : threads)
        out << t.id;
    return out;
}

class ThreadStoreTest : public ::testing::Test {
protected:
    ThreadStoreTest() {
        // Local noon; the groups read the local calendar.
        fake.fakeClock.setNow(QDateTime(QDate(2026, 3, 14), QTime(12, 0)));
    }
    QDateTime local(int day, int hour, int minute = 0) const {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
    }

    // Order matters: members are destroyed from the bottom up, so the store goes first and the
    // fake platform last.
    FakePlatform fake;
    PlatformScope scope{fake};
    std::shared_ptr<ListedDestination> codex = std::make_shared<ListedDestination>();
    Destinations::Scope installed{AppID::codex, codex};
    ThreadStore store{[] { return QList<Kestrel::Project>{}; }};
};

TEST_F(ThreadStoreTest, RefreshPublishesSortedListThenKeepsItAfterFailure) {
    const QDateTime t = local(14, 9);
    // b and c share a date: they keep the destination's order.
    codex->list = {makeThread("a", t.addSecs(-60)), makeThread("b", t), makeThread("c", t)};
    Spy threadsSpy(&store, &ThreadStore::threadsChanged);
    Spy loadingSpy(&store, &ThreadStore::loadingChanged);

    bool done = false;
    store.refresh(AppID::codex, [&] { done = true; });
    // Loading is marked inside the call, while the read waits for runUntilIdle. That is how the
    // second refresh can tell that one is under way.
    EXPECT_TRUE(store.loading().contains(AppID::codex));
    // A second refresh while loading reads nothing and returns at once.
    bool secondDone = false;
    store.refresh(AppID::codex, [&] { secondDone = true; });
    EXPECT_TRUE(secondDone);
    fake.runUntilIdle();

    EXPECT_TRUE(done);
    EXPECT_EQ(codex->reads, 1);
    // Newest first, with a stable sort: a is a minute older and moves to the end, while b and c
    // keep their places.
    EXPECT_EQ(ids(store.threads().value(AppID::codex)), (QStringList{"b", "c", "a"}));
    EXPECT_FALSE(store.loading().contains(AppID::codex));
    EXPECT_FALSE(store.errors().contains(AppID::codex));
    EXPECT_EQ(threadsSpy.count(), 1);
    // One change when loading starts and one when it ends; the second refresh adds none.
    EXPECT_EQ(loadingSpy.count(), 2);

    codex->failure = QStringLiteral("The database is locked.");
    store.refresh(AppID::codex);
    fake.runUntilIdle();
    EXPECT_EQ(ids(store.threads().value(AppID::codex)), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(store.errors().value(AppID::codex), QStringLiteral("The database is locked."));
}

TEST_F(ThreadStoreTest, EmptyListShowsTheAppsTextUntilThreadsAppear) {
    store.refresh(AppID::codex);
    fake.runUntilIdle();
    // An empty list is stored under the app's key, which tells a read that found nothing from no
    // read at all.
    EXPECT_TRUE(store.threads().contains(AppID::codex));
    EXPECT_TRUE(store.threads().value(AppID::codex).isEmpty());
    EXPECT_EQ(store.errors().value(AppID::codex), QStringLiteral("No Codex threads yet."));

    codex->list = {makeThread("a", local(14, 9))};
    store.refresh(AppID::codex);
    fake.runUntilIdle();
    EXPECT_FALSE(store.errors().contains(AppID::codex));

    EXPECT_EQ(ThreadStore::emptyListText(AppID::claude), QStringLiteral("No Claude Code sessions yet."));
    EXPECT_EQ(ThreadStore::emptyListText(AppID::kestrel),
              QStringLiteral("No threads found. Is Kestrel Code running?"));
}

TEST_F(ThreadStoreTest, SeveralAppsFinishTogetherAndKestrelProjectsFailSilently) {
    auto kestrel = std::make_shared<ListedDestination>();
    Destinations::Scope kestrelInstalled(AppID::kestrel, kestrel);
    kestrel->list = {makeThread("k", local(14, 8))};
    int projectReads = 0;
    // This reader answers once and throws from the second call on, so one store goes through both
    // outcomes.
    ThreadStore withProjects([&]() -> QList<Kestrel::Project> {
        if (++projectReads > 1)
            throw Kestrel::CLIError(QStringLiteral("gone"));
        return {{"p1", "Site", "/work/site"}, {"p2", "Api", "/work/api"}};
    });
    int doneCount = 0;
    withProjects.refresh(QList<AppID>{AppID::kestrel, AppID::codex}, [&] { ++doneCount; });
    EXPECT_EQ(doneCount, 0);
    fake.runUntilIdle();
    EXPECT_EQ(doneCount, 1);
    EXPECT_TRUE(withProjects.loading().isEmpty());
    const QList<PickProject> expected{{"Site", "/work/site", "p1"}, {"Api", "/work/api", "p2"}};
    EXPECT_EQ(withProjects.kestrelProjects(), expected);

    // The second project read fails: the old projects stay, observers still hear of it,
    // and the thread read goes ahead.
    Spy projectsSpy(&withProjects, &ThreadStore::kestrelProjectsChanged);
    kestrel->list = {};
    withProjects.refresh(AppID::kestrel);
    fake.runUntilIdle();
    EXPECT_EQ(withProjects.kestrelProjects(), expected);
    EXPECT_EQ(projectsSpy.count(), 1);
    EXPECT_EQ(kestrel->reads, 2);
    // The error is the empty list's text and not "gone": a failed project read leaves no error of
    // its own.
    EXPECT_EQ(withProjects.errors().value(AppID::kestrel), ThreadStore::emptyListText(AppID::kestrel));
    EXPECT_EQ(withProjects.projects(AppID::kestrel, QStringLiteral(" API ")),
              (QList<PickProject>{expected[1]}));
}

TEST_F(ThreadStoreTest, GroupsByLocalDayAcrossMidnightWithSearchAndSettled) {
    AgentThread settledIdle = makeThread("settled-idle", local(14, 10));
    settledIdle.isSettled = true;
    AgentThread settledRunning = makeThread("settled-running", local(14, 10));
    settledRunning.isSettled = true;
    settledRunning.isRunning = true;
    store.seed(AppID::codex, {
                                 makeThread("tomorrow", local(15, 0, 1)),
                                 makeThread("midnight", local(14, 0)),
                                 makeThread("before-midnight", local(13, 23, 59)),
                                 makeThread("yesterday-start", local(13, 0)),
                                 makeThread("two-days", local(12, 23, 59)),
                                 settledIdle,
                                 settledRunning,
                             });
    auto titles = [](const QList<ThreadStore::Group>& groups) {
        QStringList out;
        for (const auto& g : groups)
            out << g.title + ":" + ids(g.threads).join(",");
        return out;
    };
    // A settled thread is hidden unless it is still running. Midnight belongs to the day it
    // starts, so 00:00 is Today and 23:59 before it is Yesterday. A thread dated tomorrow fits
    // neither day and falls to Earlier.
    EXPECT_EQ(titles(store.groups(AppID::codex, {}, false)),
              (QStringList{"Today:settled-running,midnight", "Yesterday:before-midnight,yesterday-start",
                           "Earlier:tomorrow,two-days"}));
    EXPECT_EQ(titles(store.groups(AppID::codex, {}, true)).first(),
              QStringLiteral("Today:settled-idle,settled-running,midnight"));

    // Advancing past midnight moves today's threads to Yesterday.
    fake.fakeClock.setNow(local(15, 0, 30));
    // Nothing was seeded again: groups follow the clock at each call. At 00:30 on the 15th the
    // thread of 00:01 is Today's, and those of the 13th move to Earlier.
    EXPECT_EQ(titles(store.groups(AppID::codex, {}, false)),
              (QStringList{"Today:tomorrow", "Yesterday:settled-running,midnight",
                           "Earlier:before-midnight,yesterday-start,two-days"}));

    // t1 holds "fix" in its title and t2 in its folder, /src/prefix; t3 has it in neither and
    // drops out.
    store.seed(AppID::codex, {makeThread("t1", local(15, 0), "Fixing the header"),
                              makeThread("t2", local(15, 0), "Other", QStringLiteral("/src/prefix")),
                              makeThread("t3", local(15, 0), "Unrelated", QStringLiteral("/src/other"))});
    // Tab and a no-break space at the ends go; the match ignores case.
    EXPECT_EQ(titles(store.groups(AppID::codex, QStringLiteral("\t Fix\u00a0"), false)),
              (QStringList{"Today:t1,t2"}));
    // A line break is not a blank: nothing holds "fix\n".
    EXPECT_TRUE(store.groups(AppID::codex, QStringLiteral("fix\n"), false).isEmpty());
    EXPECT_TRUE(store.groups(AppID::claude, {}, true).isEmpty());
}

TEST_F(ThreadStoreTest, ProjectsThreadLookupAndSeed) {
    // A failed read comes first so that there is an error for seed to clear.
    codex->failure = QStringLiteral("broken");
    store.refresh(AppID::codex);
    fake.runUntilIdle();
    ASSERT_TRUE(store.errors().contains(AppID::codex));

    store.seed(AppID::codex,
               {makeThread("1", local(14, 4), {}, QStringLiteral("/a/x")),
                makeThread("2", local(14, 3), {}, QStringLiteral("/b/y")),
                makeThread("3", local(14, 2), {}, QStringLiteral("/a/x")),
                makeThread("4", local(14, 1), {}, QStringLiteral("rel/z")), makeThread("5", local(14, 0))});
    EXPECT_FALSE(store.errors().contains(AppID::codex));
    const QList<PickProject> all{{"x", "/a/x", std::nullopt}, {"y", "/b/y", std::nullopt}};
    // Each absolute folder gives one project, named after its last part, in the order first met:
    // /a/x appears twice but counts once, while rel/z and the thread without a folder give none.
    EXPECT_EQ(store.projects(AppID::codex, {}), all);
    EXPECT_EQ(store.projects(AppID::codex, QStringLiteral("B/")), (QList<PickProject>{all[1]}));

    EXPECT_EQ(store.thread(AppID::codex, QStringLiteral("3"))->folder, QStringLiteral("/a/x"));
    // An unknown id, no id and an app without threads all give an empty answer, not an error.
    EXPECT_FALSE(store.thread(AppID::codex, QStringLiteral("9")));
    EXPECT_FALSE(store.thread(AppID::codex, std::nullopt));
    EXPECT_FALSE(store.thread(AppID::claude, QStringLiteral("1")));
}

} // namespace
