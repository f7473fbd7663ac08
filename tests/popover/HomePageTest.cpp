/*
 * Tests the popover's home page against fakes: its measures, the texts and states it derives from
 * comments, preferences and permissions, and the actions behind its controls. A test sets up the
 * fixture's shared model, store and prefs, builds the page with make(), then changes that same
 * state to see the page follow without being rebuilt. Clicks travel the other way, from the page
 * to the model or to the faked system services. The last test needs no fixture and examines the
 * header icon's pixels.
 */
#include "PopoverFixture.h"

#include "controls/Buttons.h"
#include "controls/CountBadge.h"
#include "controls/Rows.h"
#include "popover/HomePage.h"
#include "popover/PageRules.h"

#include <QMouseEvent>

namespace {

// The page is built by make() and not in the set-up, so a test can choose the starting state
// first. As a member of the derived class it is destroyed before the fixture's model, store and
// prefs, which it was handed.
class HomeTest : public PopoverFixture {
protected:
    std::unique_ptr<HomePage> page;
    void make() {
        page = std::make_unique<HomePage>(*model, store, prefs);
        layOut(*page);
    }
};

// A press and release at the widget's centre, as the mouse gives them.
void clickAt(QWidget* w) {
    input::click(w);
}

} // namespace

TEST_F(HomeTest, BlocksHaveTheirFixedHeightsAtThePopoversWidth) {
    // Without the grant the banner would show and add its card to the height measured below.
    fake.fakeScreenCapture.granted = true;
    model->refreshPermissions();
    make();
    picture(*page, QStringLiteral("home-plain"));
    EXPECT_EQ(page->width(), 344);
    // Header 14 + 26 + 10, buttons 40 + 6 + 40 + 10, four rows of 38, footer 10 + 8 + 26 + 8.
    EXPECT_EQ(page->height(), 50 + 96 + 4 * 38 + 52);
    EXPECT_EQ(page->startButton()->body().height(), 40);
    EXPECT_EQ(page->reviewButton()->body().height(), 40);
    EXPECT_EQ(page->clearButton()->body(), QRectF(0, 0, 40, 40));
    EXPECT_EQ(rectIn(page->startButton(), page.get()).left(), 10);
    // QRect::right() is the last column inside, left + width - 1, so 344 - 10 - 1 = 333 means the
    // same 10-point margin as on the left.
    EXPECT_EQ(rectIn(page->startButton(), page.get()).right(), 333);
    for (PopoverPage p :
         {PopoverPage::shortcuts, PopoverPage::sendTo, PopoverPage::permissions, PopoverPage::general}) {
        EXPECT_EQ(page->navRow(p)->height(), 38) << rawValue(p).toStdString();
        EXPECT_EQ(page->navRow(p)->divider(), p != PopoverPage::shortcuts);
    }
    for (FooterButton* b : {page->folderButton(), page->updatesButton(), page->quitButton()})
        EXPECT_EQ(b->height(), 26);
    EXPECT_EQ(rectIn(page->quitButton(), page.get()).bottom(), page->height() - 1 - 8);
}

TEST_F(HomeTest, CommentsShowInTheHeaderTheBadgeAndTheClearButton) {
    make();
    // isVisibleTo asks whether the text would show if the page did, so the answer does not depend
    // on the page being on screen.
    EXPECT_FALSE(page->countText()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->reviewBadge());
    EXPECT_TRUE(page->reviewButton()->isEnabled());
    EXPECT_FALSE(page->clearButton()->isEnabled());
    EXPECT_DOUBLE_EQ(page->clearButton()->opacity(), 0.5);
    EXPECT_EQ(page->clearButton()->toolTip(), "Clear comments");

    addComments(1);
    EXPECT_EQ(page->countText()->text(), "1 comment");
    EXPECT_TRUE(page->countText()->isVisibleTo(page.get()));
    ASSERT_TRUE(page->reviewBadge());
    EXPECT_TRUE(page->clearButton()->isEnabled());
    addComments(11);
    EXPECT_EQ(page->countText()->text(), "12 comments");
    EXPECT_EQ(page->reviewBadge()->count(), 12);
    layOut(*page);
    picture(*page, QStringLiteral("home-comments"));
    store.clear(false);
    EXPECT_FALSE(page->reviewBadge());
    EXPECT_FALSE(page->clearButton()->isEnabled());
}

TEST_F(HomeTest, StartButtonFollowsTheSessionAndTheStartMode) {
    prefs.setStartMode(StartMode::both);
    prefs.setTapKey(TapKey::rightOption);
    make();
    EXPECT_EQ(page->startTitle()->text(), "Start session");
    EXPECT_EQ(page->startSymbol()->symbol(), "play.fill");
    EXPECT_TRUE(page->hintSaysDoubleTap());
    // With both ways of starting on, the hint names the double-tap only, as does the row's value.
    EXPECT_EQ(page->hintCaps(), QStringList{glyph(TapKey::rightOption)});
    EXPECT_EQ(page->navValue(PopoverPage::shortcuts),
              QStringLiteral("Double-tap ") + glyph(TapKey::rightOption));

    model->setSessionActive(true);
    EXPECT_EQ(page->startTitle()->text(), "End session");
    EXPECT_EQ(page->startSymbol()->symbol(), "stop.fill");

    prefs.setStartMode(StartMode::shortcut);
    ASSERT_TRUE(prefs.startShortcut());
    EXPECT_FALSE(page->hintSaysDoubleTap());
    EXPECT_EQ(page->hintCaps(), QStringList{prefs.startShortcut()->display()});
    // The mode is still shortcut, so with the keys gone there is nothing to hint at; the tap key
    // set earlier does not step in.
    prefs.setStartShortcut(std::nullopt);
    EXPECT_TRUE(page->hintCaps().isEmpty());
    EXPECT_EQ(page->navValue(PopoverPage::shortcuts), "Off");

    EXPECT_EQ(page->reviewCap(), prefs.reviewShortcut()->display());
    prefs.setReviewShortcut(std::nullopt);
    EXPECT_EQ(page->reviewCap(), "");
}

TEST_F(HomeTest, BannerAndPermissionsRowFollowTheFlags) {
    model->setAccessibility(false);
    model->setScreenRecording(false);
    make();
    ASSERT_TRUE(page->banner()->isVisibleTo(page.get()));
    EXPECT_EQ(page->bannerText()->plainText(),
              "Accessibility is off. You can't mark anything until it's on.");
    EXPECT_EQ(page->navValue(PopoverPage::permissions), "2 needed");
    EXPECT_FALSE(page->permissionsStatus()->ok());
    layOut(*page);
    picture(*page, QStringLiteral("home-banner"));
    // 350 is the plain page's height from the first test (50 + 96 + 152 + 52); the rest is the
    // least the card adds, so the page must be taller than 380.
    EXPECT_GT(page->height(), 350 + 2 + 9 + 9 + 10) << "the banner adds its padded card";

    model->setAccessibility(true);
    EXPECT_EQ(page->bannerText()->plainText(), "Screen Recording is off. Comments go out without a picture.");
    EXPECT_EQ(page->navValue(PopoverPage::permissions), "1 needed");

    // The banner's button asks for what its text speaks of.
    fake.fakeScreenCapture.granted = true;
    // The grant is in place before the click, so the page finds it when it looks again after the
    // request; granted later, the banner would still be up at the check below.
    static_cast<QAbstractButton*>(page->bannerButton())->click();
    EXPECT_EQ(fake.fakeScreenCapture.requests, 1);
    EXPECT_FALSE(page->banner()->isVisibleTo(page.get())) << "the answer is read at once";
    EXPECT_EQ(page->navValue(PopoverPage::permissions), "All set");
}

TEST_F(HomeTest, SendToRowNamesTheVisibleApps) {
    make();
    // A QSet keeps no order, so the order of two names has to come from the code under test. At
    // three apps a count replaces the names.
    const QList<std::pair<QSet<AppID>, QString>> cases{
        {{AppID::codex}, QStringLiteral("Codex")},
        {{AppID::kestrel, AppID::claude}, QStringLiteral("Kestrel Code, Claude Code")},
        {{AppID::kestrel, AppID::codex, AppID::claude}, QStringLiteral("3 apps")}};
    for (const auto& [installed, value] : cases) {
        install(installed);
        EXPECT_EQ(page->navValue(PopoverPage::sendTo), value);
    }
    // All three apps are still installed from the last case, so hiding one brings the value back
    // from a count to two names.
    prefs.setHiddenApps({AppID::codex});
    EXPECT_EQ(page->navValue(PopoverPage::sendTo), "Kestrel Code, Claude Code");
}

TEST_F(HomeTest, EveryControlCallsItsOneAction) {
    QStringList calls;
    model->onAction = [&](StatusAction action) {
        switch (action) {
        case StatusAction::toggleSession:
            calls << QStringLiteral("toggle");
            break;
        case StatusAction::review:
            calls << QStringLiteral("review");
            break;
        case StatusAction::clearComments:
            calls << QStringLiteral("clear");
            break;
        case StatusAction::checkForUpdates:
            calls << QStringLiteral("updates");
            break;
        case StatusAction::quit:
            calls << QStringLiteral("quit");
            break;
        // An action that no control here should send lands in the list as "other" and fails the
        // comparison.
        default:
            calls << QStringLiteral("other");
            break;
        }
    };
    // The clear button is disabled without comments, and a disabled button would ignore its click.
    addComments(2);
    make();
    clickAt(page->startButton());
    clickAt(page->reviewButton());
    clickAt(page->clearButton());
    clickAt(page->updatesButton());
    clickAt(page->quitButton());
    EXPECT_EQ(calls, (QStringList{"toggle", "review", "clear", "updates", "quit"}));

    clickAt(page->folderButton());
    EXPECT_EQ(fake.fakeWorkspace.openedPaths, QStringList{home.file(QStringLiteral(".snagwise"))});

    clickAt(page->navRow(PopoverPage::general));
    EXPECT_TRUE(model->forward());
    fake.runUntilIdle();
    EXPECT_EQ(model->page(), PopoverPage::general);

    calls.clear();
    EXPECT_TRUE(press(*page, Qt::Key_Q, Qt::ControlModifier));
    EXPECT_EQ(calls, QStringList{"quit"});
}

// The header's icon is the tile alone: its shadow does not spill into a pale square at
// the picture's edges.
TEST(HomePageMark, TheIconShowsNoSquareBehindTheTile) {
    const QImage mark = HomePage::mark().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(mark.size(), QSize(64, 64));
    int edge = 0;
    // Each i gives one pixel on each of the four edges; the corners come up twice, which does no
    // harm to a maximum.
    for (int i = 0; i < 64; ++i)
        for (const QPoint p : {QPoint(i, 0), QPoint(i, 63), QPoint(0, i), QPoint(63, i)})
            edge = std::max(edge, qAlpha(mark.pixel(p)));
    EXPECT_LE(edge, 8) << "the picture's edge is not clear";
    // Without this check a wholly transparent picture would pass the one on the edge.
    EXPECT_EQ(qAlpha(mark.pixel(32, 32)), 255) << "the tile itself";
}
