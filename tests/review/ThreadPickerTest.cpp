/*
 * Exercises the thread picker as a whole: a view on top of a real panel model and thread store,
 * with listed destinations in place of the apps. A test fills the store by seeding it or by a
 * refresh that ends when the fake platform runs idle, opens the view on a tab, and then acts
 * through clicks, typing or the model. Results are read from both ends, what the view shows and
 * what the model or the defaults hold. The fake clock is fixed at noon, so ages and day groups
 * come out the same on each run.
 */
#include "review/ThreadPicker.h"
#include "controls/Buttons.h"
#include "controls/Spinner.h"
#include "core/Failures.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "review/NewThread.h"
#include "review/PanelModel.h"
#include "review/ProjectPicker.h"
#include "support/Input.h"
#include "support/ListedDestination.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

using input::click;
using input::type;

// Midday leaves twelve hours on either side before the date changes, so a thread from minutes ago
// is surely of today.
const QDateTime noon(QDate(2026, 3, 14), QTime(12, 0));

AgentThread thread(const QString& id, AppID app, int minutesAgo, QString subtitle = {}) {
    AgentThread t;
    t.id = id;
    t.app = app;
    t.title = QStringLiteral("Thread ") + id;
    t.subtitle = std::move(subtitle);
    t.updated = noon.addSecs(-60 * minutesAgo);
    return t;
}

// Threads are 45 minutes apart with the newest first: t0 at 12:00, t1 at 11:15, t2 at 10:30. Fifty
// of them reach back 36 h 45 min, so a long list spans three calendar days.
QList<AgentThread> threads(AppID app, int count) {
    QList<AgentThread> list;
    for (int i = 0; i < count; ++i)
        list.append(thread(QStringLiteral("t%1").arg(i), app, i * 45));
    return list;
}

class ThreadPickerTest : public ::testing::Test {
protected:
    // The body runs after all members are built, which install() depends on: it uses the shared
    // preferences and fills dest and scopes.
    ThreadPickerTest() {
        fake.fakeClock.setNow(noon);
        install({AppID::kestrel, AppID::codex, AppID::claude});
    }

    // Which apps report themselves installed; decides the visible apps.
    void install(const QSet<AppID>& installed) {
        // The earlier registrations end before new ones for the same apps are made.
        scopes.clear();
        for (AppID app : allCases<AppID>()) {
            // The app's numeric value is the index, so dest needs one slot for each AppID value,
            // counted from 0. An added app would need a larger array.
            dest[int(app)] = std::make_shared<ListedDestination>(installed.contains(app));
            scopes.push_back(std::make_unique<Destinations::Scope>(app, dest[int(app)]));
        }
        // The preferences learn about the apps only through this call, so it comes after all
        // destinations are registered.
        Destinations::checkInstalled(Prefs::shared());
    }

    static std::unique_ptr<ThreadStore> makeStore() {
        return std::make_unique<ThreadStore>([] { return QList<Kestrel::Project>{}; });
    }
    void freshStore() {
        // The view was built on the old store and has to go first. The plain pointer is then
        // renewed along with its owner, and failures are cleared so that one table row cannot
        // spoil the next.
        view.reset();
        storePtr = makeStore();
        store = storePtr.get();
        for (auto& d : dest)
            d->failure.reset();
    }

    // A model and a shown view on the current store, starting on `tab`.
    ThreadPickerView& open(AppID tab) {
        // The old view refers to the old model, so it is dropped before the model is replaced. The
        // default app is set before the new model is built, because that is where the model takes
        // its opening tab from.
        view.reset();
        Prefs::shared().setDefaultApp(tab);
        model = std::make_unique<PanelModel>([] { return false; });
        reloads = 0;
        model->onReload = [this] { ++reloads; };
        view = std::make_unique<ThreadPickerView>(*model, *store, Prefs::shared());
        view->resize(360, view->sizeHint().height());
        view->show();
        // Makes the layout take effect at once, so that geometry can be read without running the
        // event loop.
        view->layout()->activate();
        return *view;
    }
    // Needed after a change that can alter the natural height, such as an error label appearing or
    // new rows, before a test reads positions or clicks at them.
    void layOut() {
        view->resize(360, view->sizeHint().height());
        view->layout()->activate();
        QApplication::processEvents();
    }
    // Leaves the app's old list in the store with a failed read over it.
    void failAfterListing(AppID app, int count, const QString& message) {
        // The order builds the state: the seed puts a list in the store, and the refresh then
        // fails when the idle work runs, leaving the error beside the list.
        store->seed(app, threads(app, count));
        dest[int(app)]->failure = message;
        store->refresh(app);
        fake.runUntilIdle();
    }

    // Members are destroyed from the bottom up, so the view goes first, then the model, then the
    // store, and the fake platform last. The plain store pointer is initialised from storePtr and
    // has to stay below it.
    FakePlatform fake;
    PlatformScope scope{fake};
    std::shared_ptr<ListedDestination> dest[3];
    std::vector<std::unique_ptr<Destinations::Scope>> scopes;
    Prefs::SharedScope shared;
    std::unique_ptr<ThreadStore> storePtr = makeStore();
    ThreadStore* store = storePtr.get();
    std::unique_ptr<PanelModel> model;
    std::unique_ptr<ThreadPickerView> view;
    int reloads = 0;
};

} // namespace

TEST(ThreadRowAgo, Boundaries) {
    struct Case {
        qint64 seconds; // before now; negative is in the future
        const char* text;
    };
    const qint64 day = 86400;
    // Each unit is cut off, not rounded: 299 s is 4.98 minutes and shows as "4m". A month counts
    // as 30 days, so 365 days give 12 and 400 days give 13, and there is no larger unit than
    // months.
    const Case cases[] = {
        {0, "now"},        {59, "now"},         {60, "1m"},
        {299, "4m"},       {3599, "59m"},       {3600, "1h"},
        {86399, "23h"},    {day, "1d"},         {29 * day + 23 * 3600, "29d"},
        {30 * day, "1mo"}, {365 * day, "12mo"}, {400 * day, "13mo"},
        {-5, "now"},       {-3 * day, "now"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadRow::ago(noon.addSecs(-c.seconds), noon), c.text) << c.seconds << " s";
    EXPECT_EQ(ThreadRow::ago(QDateTime(), noon), "now") << "no date at all";
    // Sub-second parts round toward zero too.
    EXPECT_EQ(ThreadRow::ago(noon.addMSecs(-59999), noon), "now");
    // 119,999 ms is one millisecond short of two minutes and still counts as one.
    EXPECT_EQ(ThreadRow::ago(noon.addMSecs(-119999), noon), "1m");
}

TEST_F(ThreadPickerTest, TabChangeEmptiesTheSearchClosesThePickerAndReloadsOnlyWhenNeeded) {
    struct Case {
        const char* name;
        std::function<void()> setUp; // what the store holds for Codex
        // Expected for a real change to the Codex tab. A list is good enough to keep only if it
        // has threads and no error; an empty list is read again just like one that was never read.
        bool reloads;
    };
    const Case cases[] = {
        {"listed, no error", [&] { store->seed(AppID::codex, threads(AppID::codex, 3)); }, false},
        {"never read", [] {}, true},
        {"empty list", [&] { store->seed(AppID::codex, {}); }, true},
        {"listed with an error", [&] { failAfterListing(AppID::codex, 3, "The database is locked."); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        c.setUp();
        const AppID target = AppID::codex;
        // The rule is asked directly before the view opens, then seen at work through the reload
        // count below.
        EXPECT_EQ(ThreadPickerView::reloadsOnTabChange(*store, target), c.reloads);

        open(AppID::kestrel);
        EXPECT_EQ(reloads, 0) << "nothing happens on first appearance";
        // Both are set so that there is something to clear; without them the checks after the tab
        // change would pass even if it cleared nothing.
        model->setQuery(QStringLiteral("old search"));
        model->setPicking(true);
        model->setTab(AppID::kestrel); // announced, but not a change
        EXPECT_EQ(model->query(), "old search");
        EXPECT_EQ(reloads, 0);

        // The picker's search field is checked as well as the model, because the text has to
        // disappear from the screen too.
        model->setTab(target);
        EXPECT_EQ(model->query(), "");
        EXPECT_FALSE(model->picking());
        EXPECT_EQ(reloads, c.reloads ? 1 : 0);
        EXPECT_EQ(view->searchField()->text(), "");
    }
}

TEST_F(ThreadPickerTest, TabsOnlyWithTwoOrMoreVisibleAppsInAppOrder) {
    struct Case {
        QSet<AppID> installed;
        QList<AppID> tabs; // empty: no tab row
    };
    const Case cases[] = {
        {{AppID::codex}, {}},
        {{AppID::claude, AppID::kestrel}, {AppID::kestrel, AppID::claude}},
        {{AppID::claude, AppID::codex, AppID::kestrel}, {AppID::kestrel, AppID::codex, AppID::claude}},
    };
    for (const Case& c : cases) {
        view.reset(); // it holds the settings object being replaced
        Prefs::resetShared();
        install(c.installed);
        // Opens on the first visible app, since a fixed tab might not be installed in the row at
        // hand.
        ThreadPickerView& v = open(Prefs::shared().visibleApps().first());
        // isVisibleTo() asks whether the row would show if the view did, so the answer depends on
        // the row's own state and not on the window.
        EXPECT_EQ(v.tabsRow()->isVisibleTo(&v), !c.tabs.isEmpty());
        if (!c.tabs.isEmpty()) {
            EXPECT_EQ(v.tabs()->apps(), c.tabs);
        }
    }

    // Hiding an app in the settings takes its tab away at once.
    Prefs::shared().setHiddenApps({AppID::codex, AppID::claude});
    // The view is the one left from the last table row, with all three apps installed, so hiding
    // two leaves a single app and no need for tabs.
    EXPECT_FALSE(view->tabsRow()->isVisibleTo(view.get()));
    Prefs::shared().setHiddenApps({});
    EXPECT_TRUE(view->tabsRow()->isVisibleTo(view.get()));

    // A click on a segment is a tab change; it slides unless motion is reduced.
    layOut();
    // Index 2 is Claude, as the tabs run Kestrel, Codex, Claude.
    view->tabs()->clickSegment(2);
    EXPECT_EQ(model->tab(), AppID::claude);
    EXPECT_TRUE(view->tabs()->animating());
    fake.advance(AppTabs::animation + 0.02);
    EXPECT_FALSE(view->tabs()->animating());
    EXPECT_EQ(view->tabs()->thumbRect(), view->tabs()->segmentRects()[2]);

    // Set while the view is open: the preference is looked at when a change happens, so the next
    // one already jumps.
    fake.fakeWorkspace.reduceMotionOn = true;
    view->tabs()->clickSegment(0);
    EXPECT_EQ(model->tab(), AppID::kestrel);
    EXPECT_FALSE(view->tabs()->animating());
    EXPECT_EQ(view->tabs()->thumbRect(), view->tabs()->segmentRects()[0]);
}

TEST_F(ThreadPickerTest, ListRegionKeepsItsHeightWithNoRowsAndWithFifty) {
    ThreadPickerView& v = open(AppID::codex);
    // The natural height with no rows, kept as the measure for the full list. The panel is fitted
    // to this height, so it must not move when threads arrive.
    const int empty = v.sizeHint().height();
    EXPECT_EQ(v.listRegion()->height(), ThreadPickerView::listHeight);
    EXPECT_EQ(v.list()->rowCount(), 0);

    store->seed(AppID::codex, threads(AppID::codex, 50));
    layOut();
    EXPECT_EQ(v.list()->rowCount(), 50);
    EXPECT_EQ(v.listRegion()->height(), ThreadPickerView::listHeight);
    EXPECT_EQ(v.sizeHint().height(), empty);
    EXPECT_GT(v.list()->contentHeight(), ThreadPickerView::listHeight) << "the rows scroll inside";
    EXPECT_GT(v.list()->verticalScrollBar()->maximum(), 0);

    // Only the rows in view are painted, before and after scrolling to the end.
    v.grab();
    // Checks that painting took place at all; without it, the upper limit on the next line would
    // also hold for a list that drew nothing.
    EXPECT_GT(v.list()->paintedItems(), 0);
    EXPECT_LT(v.list()->paintedItems(), 20);
    v.list()->verticalScrollBar()->setValue(v.list()->verticalScrollBar()->maximum());
    v.list()->grab();
    EXPECT_LT(v.list()->paintedItems(), 20);

    // Another tab is a fresh list from the top.
    store->seed(AppID::claude, threads(AppID::claude, 50));
    // The Codex list has just been scrolled to its end, so an offset of 0 can only come from the
    // tab change.
    model->setTab(AppID::claude);
    EXPECT_EQ(v.list()->scrollOffset(), 0);
}

TEST_F(ThreadPickerTest, GroupsListedByDayWithSettledOnlyBehindTheSwitch) {
    // Measured from noon, "a" falls on today, "b" exactly one day back on yesterday, and "c" five
    // days back in the last group. "d" is from today as well but settled, so it shows only with
    // the switch on.
    QList<AgentThread> list = {thread("a", AppID::kestrel, 5), thread("b", AppID::kestrel, 60 * 24),
                               thread("c", AppID::kestrel, 60 * 24 * 5), thread("d", AppID::kestrel, 10)};
    list[3].isSettled = true;
    store->seed(AppID::kestrel, list);
    ThreadPickerView& v = open(AppID::kestrel);

    struct Case {
        AppID tab;
        const char* label;
    };
    for (const Case& c : {Case{AppID::kestrel, "Show settled"}, Case{AppID::codex, "Show archived"},
                          Case{AppID::claude, "Show archived"}}) {
        model->setTab(c.tab);
        EXPECT_EQ(ThreadPickerView::settledLabel(c.tab), c.label);
        EXPECT_EQ(v.settledSwitchLabel()->text(), c.label);
    }
    model->setTab(AppID::kestrel);

    // Boils the groups down to title and count, so "Today:2" means two threads under today's
    // heading.
    const auto titles = [&] {
        QStringList out;
        for (const auto& g : v.list()->groups())
            out << g.title + ":" + QString::number(g.threads.size());
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"Today:1", "Yesterday:1", "Earlier:1"}));
    // Headings are items of the list too: three headings and three threads make six, while
    // rowCount() is used elsewhere for the threads alone.
    EXPECT_EQ(v.list()->items().size(), 6u) << "a heading before each group";
    click(v.settledSwitch(), QPointF(v.settledSwitch()->rect().center()));
    EXPECT_TRUE(model->showSettled());
    EXPECT_EQ(titles(), (QStringList{"Today:2", "Yesterday:1", "Earlier:1"}));

    // Typing filters the list.
    type(v.searchField(), QStringLiteral("ad a"));
    EXPECT_EQ(model->query(), "ad a");
    // The text runs across the space in "Thread a", so the title is matched as one string. "Thread
    // b" contains "ad b" and drops out, as do the others, along with their emptied groups.
    EXPECT_EQ(titles(), (QStringList{"Today:1"}));
}

TEST_F(ThreadPickerTest, ErrorShowsAboveTheOldThreadsWhileTheSpinnerFollowsLoading) {
    ThreadPickerView& v = open(AppID::codex);
    store->seed(AppID::codex, threads(AppID::codex, 3));
    EXPECT_FALSE(v.errorLabel()->isVisibleTo(&v));
    EXPECT_FALSE(v.spinner()->isVisibleTo(&v));

    dest[int(AppID::codex)]->failure =
        QStringLiteral("Can't find Codex's command-line tool. <b>Is it</b> installed?");
    // The refresh only begins here, so the spinner is already visible; the read ends, and fails,
    // when the idle work runs.
    store->refresh(AppID::codex);
    EXPECT_TRUE(v.spinner()->isVisibleTo(&v));
    fake.runUntilIdle();
    EXPECT_FALSE(v.spinner()->isVisibleTo(&v));
    layOut();

    // Stops the test if the label is missing, since the positions compared below would mean
    // nothing.
    ASSERT_TRUE(v.errorLabel()->isVisibleTo(&v));
    EXPECT_EQ(v.errorLabel()->text(), "Can't find Codex's command-line tool. <b>Is it</b> installed?");
    EXPECT_EQ(v.errorLabel()->textFormat(), Qt::PlainText) << "the message is shown as it is";
    EXPECT_LT(v.errorLabel()->geometry().top(), v.newThreadRow()->geometry().top());
    EXPECT_LT(v.newThreadRow()->geometry().top(), v.list()->geometry().top());
    EXPECT_EQ(v.list()->rowCount(), 3) << "the old threads stay listed";

    // The reload button asks for a reload at any time.
    click(v.reloadButton(), QPointF(v.reloadButton()->rect().center()));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(v.reloadButton()->toolTip(), "Reload");
}

TEST_F(ThreadPickerTest, ClickOnARowSelectsAndStoresItReplacingTheNewMarker) {
    store->seed(AppID::codex, threads(AppID::codex, 5));
    ThreadPickerView& v = open(AppID::codex);
    // Starts from the marker, so the click has to replace it and also store the thread's
    // identifier, which selecting the marker did not do.
    model->setSelected(PanelModel::newMarker);
    layOut();

    const auto row = v.list()->rowRect("t2");
    // rowRect() gives no value for a row that is not listed, so this has to hold before the
    // rectangle is used.
    ASSERT_TRUE(row);
    click(v.list()->viewport(), row->center());
    EXPECT_EQ(model->selected(), "t2");
    EXPECT_FALSE(model->isNew());
    EXPECT_EQ(fake.fakeDefaults.standard().stringValue("lastThreadID.codex"), "t2");

    // The edges of the row count; the padding outside it and the headings do not.
    const auto other = *v.list()->rowRect("t3");
    click(v.list()->viewport(), QPointF(other.left() + 1, other.bottom() - 1));
    EXPECT_EQ(model->selected(), "t3");
    // Neither of the last two clicks may move or clear the selection, which is why "t3" is
    // expected again after both.
    click(v.list()->viewport(), QPointF(other.left() - 3, other.center().y()));
    click(v.list()->viewport(), QPointF(40, 4));
    EXPECT_EQ(model->selected(), "t3");
}

TEST_F(ThreadPickerTest, PickingSwapsTheRegionAndThePlaceholder) {
    QList<AgentThread> list = threads(AppID::codex, 3);
    list[0].folder = QStringLiteral("/work/site");
    list[1].folder = QStringLiteral("/work/api");
    store->seed(AppID::codex, list);
    ThreadPickerView& v = open(AppID::codex);
    EXPECT_EQ(v.searchField()->placeholderText(), "Search threads and projects");
    // The list and the project picker share one region as pages of a stack. The cast is unchecked
    // and relies on the region having a stacked layout; with another kind of layout this test
    // would misbehave instead of failing.
    auto* stack = static_cast<QStackedLayout*>(v.listRegion()->layout());
    EXPECT_NE(stack->currentWidget(), v.projectPicker());

    model->startNew(); // no project yet: the picker opens
    ASSERT_TRUE(model->picking());
    layOut();
    EXPECT_EQ(v.searchField()->placeholderText(), "Search projects");
    EXPECT_EQ(stack->currentWidget(), v.projectPicker());
    EXPECT_EQ(v.listRegion()->height(), ThreadPickerView::listHeight);
    EXPECT_EQ(v.projectPicker()->projects(), store->projects(AppID::codex, QString()));
    // Two projects from three threads: the folders give one each, and the thread without a folder
    // adds none.
    EXPECT_EQ(v.projectPicker()->projects().size(), 2);
    // The one search field now filters the projects.
    type(v.searchField(), QStringLiteral("api"));
    // The project's name is the last part of its folder, so "/work/api" becomes "api". It has no
    // identifier, as it was derived from a thread's folder.
    EXPECT_EQ(v.projectPicker()->projects(), (QList<PickProject>{{"api", "/work/api", std::nullopt}}));
    EXPECT_EQ(ThreadPickerView::searchPrompt(true), "Search projects");
    EXPECT_EQ(ThreadPickerView::searchPrompt(false), "Search threads and projects");
}
