/*
 * Checks how a point on the screen becomes a chain of described accessibility elements, innermost
 * first, and how that chain turns into labels and a summary. The fixture puts an application with
 * one window into a fake tree; the tests add nodes under it, choose the hit by position or with
 * setHit, and compare the labels that come back. Later tests cover the attribute writes that wake
 * an application's tree. Time is read from the fake clock, so a slow application shows up as an
 * exact amount of elapsed time.
 */
#include "session/ElementInfo.h"
#include "platform/fake/FakePlatform.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using platform::AXError;
using platform::AXValue;
using Node = platform::FakeAccessibility::NodeRef;

namespace {

constexpr qint64 pid = 4242;

class ElementInfoTest : public ::testing::Test {
protected:
    // The order of these members matters: the scope needs a constructed fake, and app and window
    // are added through ax. Destruction runs the other way round, so the scope ends while the fake
    // still exists.
    FakePlatform fake;
    PlatformScope scope{fake};
    platform::FakeAccessibility& ax = fake.fakeAccessibility;
    Node app = ax.application(pid);
    Node window = ax.add(app, "AXWindow", QRectF(0, 0, 1000, 800), {{"AXTitle", "Inbox"}});

    // Turns a chain into its label texts in the same order, so one comparison covers both the
    // content and the nesting.
    QStringList labels(const QList<AXLevel>& chain) {
        QStringList out;
        for (const auto& l : chain)
            out << l.label();
        return out;
    }
    // One element with a usable frame and the given attributes, inside the window.
    AXLevel describeOne(const QString& role, const QHash<QString, AXValue>& attrs) {
        // Describes the node directly, without a hit test, so the nodes that repeated calls pile
        // up at the same frame do not get in each other's way.
        Node n = ax.add(window, role, QRectF(10, 10, 50, 20), attrs);
        auto level = ElementInfo::describe(n, role);
        EXPECT_TRUE(level.has_value());
        // EXPECT_TRUE lets the test go on after a failure, so a missing level is replaced by an
        // empty one instead of being dereferenced.
        return level.value_or(AXLevel{});
    }
};

TEST_F(ElementInfoTest, ChainRunsFromTheHitOutwardAndStopsAtTheWindow) {
    Node web = ax.add(window, "AXWebArea", QRectF(0, 40, 1000, 760),
                      {{"AXURL", QUrl("https://example.com/a b")}, {"AXTitle", "Example"}});
    // This group has neither a name nor an identifier. It is therefore not meaningful, but it
    // still gets its own place in the chain because its frame differs from both neighbours.
    Node nav = ax.add(web, "AXGroup", QRectF(0, 40, 200, 760), {{"AXSubrole", "AXLandmarkNavigation"}});
    Node link = ax.add(nav, "AXLink", QRectF(10, 60, 80, 20), {{"AXTitle", "Home"}});

    const auto chain = ElementInfo::levels(pid, QPointF(20.6, 65.2));
    EXPECT_EQ(labels(chain), (QStringList{"link \"Home\"", "nav", "web page \"Example\""}));
    ASSERT_EQ(chain.size(), 3);
    EXPECT_EQ(chain[0].frame, QRectF(10, 60, 80, 20));
    EXPECT_TRUE(chain[0].meaningful);
    EXPECT_FALSE(chain[1].meaningful);
    // The space in the QUrl comes back percent-encoded.
    EXPECT_EQ(chain[2].url, QStringLiteral("https://example.com/a%20b"));
    // The page address stays on the web area; a link inside the page does not pick it up.
    EXPECT_FALSE(chain[0].url);
    // The request carries the coordinates as floats. 20.6 has no exact binary form, and
    // float(20.6) widened back is about 20.6000004, so comparing with the plain double would fail.
    EXPECT_EQ(ax.hitPoints(), (QList<QPointF>{QPointF(float(20.6), float(65.2))}));
    EXPECT_EQ(ax.timeoutOf(pid), ElementInfo::messagingTimeout);
}

// A web view answers every point with its page: the lookup goes down to the child that
// holds the point, the smallest of those that do, but never into a control's own parts.
TEST_F(ElementInfoTest, AContainerHitGoesDownToTheChildThatHoldsThePoint) {
    Node web = ax.add(window, "AXWebArea", QRectF(0, 40, 1000, 760), {{"AXTitle", "Shop"}});
    // Starts at x = 600, so it does not hold the first point at x = 40.
    ax.add(web, "AXGroup", QRectF(600, 40, 400, 400), {{"AXDOMIdentifier", "aside"}});
    Node main = ax.add(web, "AXGroup", QRectF(0, 40, 600, 760), {{"AXDOMIdentifier", "main"}});
    // Both this card and the column added below hold (40, 70). The card covers 300 x 200 = 60,000
    // square points against 600 x 500 = 300,000, so the descent takes the card although the column
    // comes later.
    Node card = ax.add(main, "AXGroup", QRectF(10, 50, 300, 200), {{"AXDOMIdentifier", "card"}});
    ax.add(main, "AXGroup", QRectF(0, 40, 600, 500), {{"AXDOMIdentifier", "column"}}); // larger, later
    Node buy = ax.add(card, "AXButton", QRectF(20, 60, 100, 30), {{"AXTitle", "Buy"}});
    // This text spans (30, 65) to (70, 85) and holds the point too, yet the chain has to begin at
    // the button around it.
    ax.add(buy, "AXStaticText", QRectF(30, 65, 40, 20), {{"AXValue", "Buy"}});
    // From here the fake answers with the page whatever the point, so anything deeper in the chain
    // was found by the descent.
    ax.setHit(pid, web);
    const QRectF frontWindow(0, 0, 1000, 800);
    EXPECT_EQ(labels(ElementInfo::levels(pid, QPointF(40, 70), frontWindow)),
              (QStringList{"button \"Buy\"", "group #card", "group #main", "web page \"Shop\""}));
    // One entry means one hit request: the window frame was passed along with it, and the way down
    // did not ask for further hits.
    EXPECT_EQ(ax.hitWindows(), (QList<std::optional<QRectF>>{frontWindow}));

    // Where no child holds the point the container itself is the hit.
    EXPECT_EQ(labels(ElementInfo::levels(pid, QPointF(700, 700))), QStringList{"web page \"Shop\""});
}

TEST_F(ElementInfoTest, GoingDownStopsWhenItsTimeIsSpent) {
    ax.setGlobalTimeout(0); // the lookup sets its own messaging timeout
    Node web = ax.add(window, "AXWebArea", QRectF(0, 40, 1000, 760), {{"AXTitle", "Slow"}});
    // Covers (0, 40) to (100, 140), so it does not hold (300, 300); it is there only to use up the
    // time.
    Node slow = ax.add(web, "AXGroup", QRectF(0, 40, 100, 100));
    // This group does hold the point. With time left the chain would begin with "group #late"
    // instead of the page.
    Node holder = ax.add(web, "AXGroup", QRectF(0, 40, 500, 500), {{"AXDOMIdentifier", "late"}});
    // Each frame read of the first child waits out the messaging timeout: with its two
    // reads the descent's time is gone before the second child is looked at.
    ax.delay(slow, "", 1.0);
    ax.setHit(pid, web);
    const double before = fake.fakeClock.elapsed();
    const auto chain = ElementInfo::levels(pid, QPointF(300, 300));
    // value(0) gives an empty string for an empty chain, so a failure is reported here without an
    // out-of-range access.
    EXPECT_EQ(labels(chain).value(0), QStringLiteral("web page \"Slow\""));
    EXPECT_EQ(ax.readsOf(holder, QStringLiteral("AXPosition")), 0);
    // A timed-out request costs 0.25 s, as the last test of this suite measures, so the two reads
    // take about 0.5 s. Waiting out even one full delay of 1.0 s would break this bound.
    EXPECT_LT(fake.fakeClock.elapsed() - before, 1.0);
}

TEST_F(ElementInfoTest, StopRolesNeverAppearAsLevels) {
    for (const QString role : {"AXWindow", "AXApplication", "AXMenuBar"}) {
        SCOPED_TRACE(role.toStdString());
        Node outer = ax.add(window, role, QRectF(0, 0, 500, 500), {{"AXTitle", "x"}});
        ax.setHit(pid, outer);
        // The hit itself has a stop role, so there is nothing to report, even though it has a
        // title and a usable frame.
        EXPECT_TRUE(ElementInfo::levels(pid, QPointF(5, 5)).isEmpty());
        // Below a stop role the walk ends there, whatever lies above it.
        Node inner = ax.add(outer, "AXButton", QRectF(1, 1, 10, 10), {{"AXTitle", "OK"}});
        ax.setHit(pid, inner);
        EXPECT_EQ(labels(ElementInfo::levels(pid, QPointF(5, 5))), QStringList{"button \"OK\""});
    }
}

TEST_F(ElementInfoTest, NothingReadableGivesAnEmptyChain) {
    ax.add(window, "AXButton", QRectF(10, 10, 10, 10), {{"AXTitle", "OK"}});
    // The point lies outside the button, which ends at (20, 20), so the window is the hit and its
    // role stops the walk at once.
    EXPECT_TRUE(ElementInfo::levels(pid, QPointF(500, 500)).size() == 0) << "no element but the window";
    EXPECT_TRUE(ElementInfo::levels(999, QPointF(15, 15)).isEmpty()) << "a process with no tree";
    ax.fail(app, platform::FakeAccessibility::hitRequest(), AXError::cannotComplete);
    EXPECT_TRUE(ElementInfo::levels(pid, QPointF(15, 15)).isEmpty());
    ax.trusted = false;
    // An empty chain alone would look just like the failures above. Clearing the log first lets
    // the last check show that no hit request was sent at all.
    ax.clearLog();
    EXPECT_TRUE(ElementInfo::levels(pid, QPointF(15, 15)).isEmpty());
    EXPECT_TRUE(ax.hitPoints().isEmpty()) << "no request without trust";
}

TEST_F(ElementInfoTest, WalkExaminesAtMostFourteenElements) {
    Node n = window;
    QList<Node> nodes;
    for (int i = 0; i < 20; ++i) {
        // Each group is 10 points smaller than its parent, from 400 for g0 down to 210 for g19.
        // Frames within one point of each other would merge and spoil the count.
        n = ax.add(n, "AXGroup", QRectF(0, 0, 400 - 10 * i, 400 - 10 * i),
                   {{"AXIdentifier", QString("g%1").arg(i)}});
        // Prepending puts the innermost group first, so the index in nodes equals the number of
        // steps the walk has taken from the hit.
        nodes.prepend(n);
    }
    ax.setHit(pid, nodes.first());
    const auto chain = ElementInfo::levels(pid, QPointF(1, 1));
    ASSERT_EQ(chain.size(), 14);
    // Fourteen elements from g19 outward end at g6, since 19 - 13 = 6; nodes[14] is g5.
    EXPECT_EQ(chain.first().label(), "group #g19");
    EXPECT_EQ(chain.last().label(), "group #g6");
    EXPECT_EQ(ax.readsOf(nodes[14], "AXRole"), 0) << "the 15th element is never examined";
}

// Three unusable frames sit between the hit and the group: a width of 0.5, a position without a
// size, and a position of the wrong type. Each element is dropped from the chain, but its parent
// is still followed, so the group is reached.
TEST_F(ElementInfoTest, ElementsWithoutAUsableFrameAreSkippedAndTheWalkGoesOn) {
    Node group = ax.add(window, "AXGroup", QRectF(0, 0, 300, 300), {{"AXTitle", "Card"}});
    Node thin = ax.add(group, "AXSplitter", QRectF(10, 10, 0.5, 100), {{"AXTitle", "thin"}});
    Node noSize = ax.add(thin, "AXImage", std::nullopt, {{"AXPosition", QPointF(10, 10)}, {"AXTitle", "x"}});
    // Added with a full frame first, so that only the position is spoiled by the next line and the
    // size stays readable.
    Node badPos = ax.add(noSize, "AXImage", QRectF(10, 10, 5, 5));
    ax.set(badPos, "AXPosition", "10,10"); // not a point value
    ax.setHit(pid, badPos);
    EXPECT_EQ(labels(ElementInfo::levels(pid, QPointF(11, 11))), QStringList{"group \"Card\""});
}

TEST_F(ElementInfoTest, AnUnreadableParentEndsTheWalk) {
    Node group = ax.add(window, "AXGroup", QRectF(0, 0, 300, 300), {{"AXTitle", "Card"}});
    Node button = ax.add(group, "AXButton", QRectF(10, 10, 50, 20), {{"AXTitle", "OK"}});
    // The error ends the walk without discarding what was collected: the button stays and the
    // group above it is missing.
    ax.fail(button, "AXParent", AXError::cannotComplete);
    EXPECT_EQ(labels(ElementInfo::levels(pid, QPointF(11, 11))), QStringList{"button \"OK\""});
    // A parent value that is not an element has the same outcome as a failed read.
    ax.set(button, "AXParent", "not an element");
    EXPECT_EQ(labels(ElementInfo::levels(pid, QPointF(11, 11))), QStringList{"button \"OK\""});
}

// When two nested levels share a frame, the inner one is kept, unless only the outer one is
// meaningful. The point (101, 101) is inside the inner button in all the cases, and setHit makes
// that button the start of the walk.
TEST_F(ElementInfoTest, LevelsWithTheSameFrameWithinOnePointMerge) {
    struct Case {
        const char* what;
        QHash<QString, AXValue> outer, inner;
        QRectF outerFrame;
        QStringList expected;
        std::optional<QString> url;
    };
    const QRectF f(100, 100, 80, 30);
    const QHash<QString, AXValue> named{{"AXTitle", "Save"}};
    const QHash<QString, AXValue> groupNamed{{"AXDescription", "toolbar"}};
    // The tolerance includes a difference of exactly one point. adjusted(-1, 1, 0, 0) turns (100,
    // 100, 80, 30) into (99, 101, 81, 29), where every number is off by 1, and it still merges. In
    // the last case the width is 81.5 against 80, so both levels stay.
    const Case cases[] = {
        {"meaningful inner wins", {}, named, f.adjusted(-1, 1, 0, 0), {"button \"Save\""}, {}},
        {"only the wrapper says something",
         groupNamed,
         {},
         f.adjusted(0.5, 0.5, 1, -0.5),
         {"group \"toolbar\""},
         {}},
        {"both: the inner one", groupNamed, named, f, {"button \"Save\""}, {}},
        {"neither: the inner one", {}, {}, f, {"button"}, {}},
        {"more than a point apart", {}, named, f.adjusted(0, 0, 1.5, 0), {"button \"Save\"", "group"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case adds a new pair under the same window. The pairs of earlier cases stay in the
        // tree, and setHit picks the current one.
        Node group = ax.add(window, "AXGroup", c.outerFrame, c.outer);
        Node button = ax.add(group, "AXButton", f, c.inner);
        ax.setHit(pid, button);
        EXPECT_EQ(labels(ElementInfo::levels(pid, QPointF(101, 101))), c.expected);
    }
}

TEST_F(ElementInfoTest, TheKeptLevelInheritsThePageAddress) {
    const QRectF f(0, 50, 1000, 700);
    Node web = ax.add(window, "AXWebArea", f, {{"AXURL", "https://a.example/"}});
    // Has the page's exact frame and an identifier, while the page has no name. The two merge into
    // this group, which must then take over the address, or the page's URL would be lost from the
    // chain.
    Node body = ax.add(web, "AXGroup", f, {{"AXDOMIdentifier", "app"}});
    ax.setHit(pid, body);
    const auto chain = ElementInfo::levels(pid, QPointF(5, 60));
    ASSERT_EQ(chain.size(), 1);
    EXPECT_EQ(chain[0].label(), "group #app");
    EXPECT_EQ(chain[0].url, QStringLiteral("https://a.example/"));
}

TEST_F(ElementInfoTest, NameFallsBackFromTitleToDescriptionValueAndPlaceholder) {
    struct Case {
        QHash<QString, AXValue> attrs;
        std::optional<QString> name;
    };
    // The first source with text left after trimming wins, in the order title, description, value,
    // placeholder. Values that are not strings, such as 3 and 42, count as absent. The placeholder
    // gets a prefix and keeps its own spaces, and a line break, "\r\n" included, becomes a single
    // space.
    const Case cases[] = {
        {{{"AXTitle", "  Send \n"}, {"AXDescription", "d"}}, "Send"},
        {{{"AXTitle", " \n\t "}, {"AXDescription", " Close "}}, "Close"},
        {{{"AXTitle", "   "}, {"AXDescription", ""}, {"AXValue", " hello "}}, "hello"},
        {{{"AXTitle", 3}, {"AXValue", 42}, {"AXPlaceholderValue", " Search "}}, "placeholder:  Search "},
        {{{"AXValue", "  "}, {"AXPlaceholderValue", ""}}, std::nullopt},
        {{{"AXTitle", "line one\nline two\r\nthree"}}, "line one line two three"},
    };
    for (const Case& c : cases) {
        const AXLevel level = describeOne("AXTextField", c.attrs);
        EXPECT_EQ(level.name, c.name);
        // None of these cases sets an identifier or a class, so here the name alone decides
        // whether the level is meaningful.
        EXPECT_EQ(level.meaningful, c.name.has_value());
    }
}

TEST_F(ElementInfoTest, NamesAndIdentifiersAreCut) {
    // Lengths on both sides of the limits: 70 characters for a name and 50 for an identifier are
    // kept whole, and one more is cut and marked with an ellipsis.
    const QString n70(70, QLatin1Char('n')), n71 = n70 + "x";
    const QString i50(50, QLatin1Char('i')), i51 = i50 + "x";
    EXPECT_EQ(describeOne("AXButton", {{"AXTitle", n70}}).name, n70);
    EXPECT_EQ(describeOne("AXButton", {{"AXTitle", n71}}).name, n70 + "…");
    EXPECT_EQ(describeOne("AXButton", {{"AXIdentifier", i50}}).selector, "#" + i50);
    // Neither the leading "#" nor the ellipsis counts towards the 50 characters.
    EXPECT_EQ(describeOne("AXButton", {{"AXIdentifier", i51}}).selector, "#" + i50 + "…");
    // Characters the user sees, not code units: 70 emoji stay whole.
    QString emoji;
    // Each emoji with its skin tone is two code points and four UTF-16 units, so this string has a
    // QString length of 280 while showing 70 characters.
    for (int i = 0; i < 70; ++i)
        emoji += QString::fromUtf8("👍🏽");
    EXPECT_EQ(describeOne("AXButton", {{"AXTitle", emoji}}).name, emoji);
}

TEST_F(ElementInfoTest, SelectorSkipsGeneratedIdentifiersAndKeepsFourClasses) {
    struct Case {
        QHash<QString, AXValue> attrs;
        std::optional<QString> selector;
    };
    const QStringList six{"a", "b", "c", "d", "e", "f"};
    // The DOM identifier goes before AXIdentifier, but one that is empty or starts with "_NS:" is
    // passed over, so "_NS:12" gives way to "save-button". Classes follow the identifier after a
    // space, and only the first four of six are kept. A class list that is a plain string instead
    // of a list is ignored.
    const Case cases[] = {
        {{{"AXDOMIdentifier", "_NS:12"}, {"AXIdentifier", "save-button"}}, "#save-button"},
        {{{"AXDOMIdentifier", "main"}, {"AXIdentifier", "other"}}, "#main"},
        {{{"AXDOMIdentifier", ""}, {"AXIdentifier", "_NS:9"}}, std::nullopt},
        {{{"AXIdentifier", "two\nlines"}}, "#two lines"},
        {{{"AXDOMClassList", six}}, ".a.b.c.d"},
        {{{"AXDOMIdentifier", "q"}, {"AXDOMClassList", QStringList{"btn", "primary"}}}, "#q .btn.primary"},
        {{{"AXDOMClassList", QStringList{}}}, std::nullopt},
        {{{"AXDOMClassList", "btn"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const AXLevel level = describeOne("AXButton", c.attrs);
        EXPECT_EQ(level.selector, c.selector);
        EXPECT_EQ(level.meaningful, c.selector.has_value());
    }
}

TEST_F(ElementInfoTest, OnlyWebAreasCarryAPageAddress) {
    // The address may arrive as a QUrl or as a string; both give the same kind of text. Any other
    // type, such as the number below, leaves the level without an address.
    EXPECT_EQ(describeOne("AXWebArea", {{"AXURL", QUrl("https://x.example/p?q=1")}}).url,
              "https://x.example/p?q=1");
    EXPECT_EQ(describeOne("AXWebArea", {{"AXURL", "file:///tmp/a.html"}}).url, "file:///tmp/a.html");
    EXPECT_FALSE(describeOne("AXWebArea", {{"AXURL", 7}}).url);
    EXPECT_FALSE(describeOne("AXLink", {{"AXURL", QUrl("https://x.example/")}}).url);
}

// A password field is recognised by its subrole or by its role alone, and both forms are tried.
// The node is added here and not through describeOne because the test has to count the reads made
// on it.
TEST_F(ElementInfoTest, APasswordFieldsValueIsNeverRead) {
    for (const auto& [role, subrole] :
         {std::pair<QString, QString>{"AXTextField", "AXSecureTextField"}, {"AXSecureTextField", ""}}) {
        Node field =
            ax.add(window, role, QRectF(10, 10, 100, 20),
                   {{"AXSubrole", subrole}, {"AXValue", "hunter2"}, {"AXPlaceholderValue", "Password"}});
        const auto level = ElementInfo::describe(field, role);
        ASSERT_TRUE(level);
        EXPECT_EQ(level->name, "placeholder: Password");
        // Checking the name is not enough: the value must not even be requested. The name search
        // skips that step and goes on to the placeholder.
        EXPECT_EQ(ax.readsOf(field, "AXValue"), 0);
    }
}

TEST(ElementInfo, RoleNames) {
    // Subroles rename groups only: a button or a text marked as a landmark keeps its own name. A
    // subrole without a special name, such as AXTabPanel, falls back to "group". Other roles lose
    // the "AX" prefix and are split into lower-case words, so AXPopUpButton gives "pop up button",
    // and a role with nothing left becomes "element".
    const std::tuple<const char*, const char*, const char*> table[] = {
        {"AXStaticText", "", "text"},
        {"AXStaticText", "AXLandmarkMain", "text"},
        {"AXWebArea", "", "web page"},
        {"AXGroup", "AXLandmarkNavigation", "nav"},
        {"AXGroup", "AXLandmarkMain", "main"},
        {"AXGroup", "AXLandmarkBanner", "header"},
        {"AXGroup", "AXApplicationDialog", "dialog"},
        {"AXGroup", "AXTabPanel", "group"},
        {"AXGroup", "", "group"},
        {"AXButton", "AXLandmarkMain", "button"},
        {"AXPopUpButton", "", "pop up button"},
        {"AXTextField", "", "text field"},
        {"AX", "", "element"},
        {"", "", "element"},
        {"Canvas", "", "canvas"},
        {"AXMenuItem", "", "menu item"},
    };
    for (const auto& [role, subrole, name] : table)
        EXPECT_EQ(ElementInfo::roleName(role, subrole), name) << role << " " << subrole;
}

TEST(ElementInfo, LabelQuotesTheNameAndAppendsTheSelector) {
    AXLevel l;
    l.role = "button";
    EXPECT_EQ(l.label(), "button");
    l.name = "Save";
    EXPECT_EQ(l.label(), "button \"Save\"");
    l.selector = "#s .btn";
    EXPECT_EQ(l.label(), "button \"Save\" #s .btn");
    // With the name gone, the selector must follow the role after a single space, without empty
    // quotes.
    l.name.reset();
    EXPECT_EQ(l.label(), "button #s .btn");
}

TEST(ElementInfo, SummaryJoinsTheFirstFourMeaningfulLevels) {
    auto level = [](QString role, std::optional<QString> name, std::optional<QString> url = {}) {
        AXLevel l;
        l.role = role;
        l.name = name;
        l.meaningful = name.has_value();
        l.url = url;
        return l;
    };
    // Seven levels, of which the five named a to e are meaningful. The text takes a to d and drops
    // e, while the unnamed text and group are skipped.
    const QList<AXLevel> five{
        level("text", {}),  level("link", "a"), level("group", {}, "https://p/"),    level("list", "b"),
        level("item", "c"), level("nav", "d"),  level("web page", "e", "https://q/")};
    const auto s = ElementInfo::summary(five);
    EXPECT_EQ(s.text, "link \"a\" › in list \"b\" › in item \"c\" › in nav \"d\"");
    // The address is the first one in the chain, even though its group is not meaningful and does
    // not appear in the text.
    EXPECT_EQ(s.url, "https://p/");

    // With no meaningful level the text falls back to the label of the innermost one. The address
    // is still looked for further out.
    const auto plain = ElementInfo::summary({level("group", {}), level("web page", {}, "https://q/")});
    EXPECT_EQ(plain.text, "group");
    EXPECT_EQ(plain.url, "https://q/");

    const auto none = ElementInfo::summary({});
    EXPECT_FALSE(none.text);
    EXPECT_FALSE(none.url);
}

// Every woken process gets AXManualAccessibility; the second attribute is added only when the
// bundle identifier is in the chromium set. An unknown bundle counts as not being in it.
TEST_F(ElementInfoTest, WakeSetsTheEnhancedSwitchOnlyForChromiumBrowsers) {
    ElementInfo::wake(pid, QStringLiteral("com.brave.Browser"));
    ElementInfo::wake(7, QStringLiteral("org.mozilla.firefox"));
    ElementInfo::wake(8, std::nullopt);
    QStringList seen;
    for (const auto& w : ax.writes())
        seen << QString("%1 %2 %3").arg(w.pid).arg(w.name).arg(int(w.value));
    EXPECT_EQ(seen, (QStringList{"4242 AXManualAccessibility 1", "4242 AXEnhancedUserInterface 1",
                                 "7 AXManualAccessibility 1", "8 AXManualAccessibility 1"}));
    // Pins the size of the set, so adding or removing a browser means changing this number too.
    EXPECT_EQ(ElementInfo::chromium().size(), 9);

    ax.clearLog();
    ax.trusted = false;
    ElementInfo::wake(pid, QStringLiteral("com.google.Chrome"));
    EXPECT_TRUE(ax.writes().isEmpty());
}

// The log also records writes that fail, so two entries show that the second attribute is still
// attempted after the first was refused.
TEST_F(ElementInfoTest, WakeIgnoresFailedWrites) {
    ax.fail(app, "AXManualAccessibility", AXError::attributeUnsupported);
    ElementInfo::wake(pid, QStringLiteral("com.google.Chrome"));
    EXPECT_EQ(ax.writes().size(), 2);
}

TEST_F(ElementInfoTest, WokenAppsWakesEachApplicationOncePerRunOnTheAxQueue) {
    // The second application has an empty bundle identifier, so it gets the general attribute
    // only.
    fake.fakeWorkspace.running = {{pid, "com.google.Chrome", "Chrome", "/opt/chrome"},
                                  {77, "", "Tool", "/bin/tool"}};
    WokenApps woken;
    auto queue = fake.queues->named(QStringLiteral("snagwise.ax"));
    // Five calls lead to three writes: two for the browser, one for the tool, none for the repeats
    // or for this process itself. Each task copies p because the loop variable changes, but refers
    // to woken, which has to live until runUntilIdle has run the tasks.
    for (qint64 p : {pid, qint64(77), pid, QCoreApplication::applicationPid(), qint64(77)})
        queue->async([&, p] { woken.wake(p); });
    fake.runUntilIdle();
    QStringList seen;
    for (const auto& w : ax.writes())
        seen << QString("%1 %2").arg(w.pid).arg(w.name);
    EXPECT_EQ(seen, (QStringList{"4242 AXManualAccessibility", "4242 AXEnhancedUserInterface",
                                 "77 AXManualAccessibility"}));
    EXPECT_FALSE(woken.contains(QCoreApplication::applicationPid()));
}

TEST_F(ElementInfoTest, ASlowApplicationCostsTheTimeoutPerRequestAndYieldsMissingValues) {
    Node button = ax.add(window, "AXButton", QRectF(10, 10, 50, 20), {{"AXTitle", "OK"}});
    ax.delay(button, "AXTitle", 2.0);
    const double before = fake.fakeClock.elapsed();
    const auto chain = ElementInfo::levels(pid, QPointF(11, 11));
    // The 2.0 s delay is cut off at 0.25 s. The tight tolerance also shows that the title is
    // requested once, since a second attempt would double the cost. The level survives without its
    // name because its frame could still be read.
    EXPECT_NEAR(fake.fakeClock.elapsed() - before, 0.25, 1e-9);
    EXPECT_EQ(labels(chain), QStringList{"button"});
}

} // namespace
