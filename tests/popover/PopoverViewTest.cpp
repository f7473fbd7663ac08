/*
 * Checks the popover's view over a real model and the fake platform: page sizes, permission
 * polling, the slide between pages and a height that follows the content. Tests set up the model
 * and fakes, build the view with make(), then run the fake queue and advance the fake clock. A
 * page change therefore takes two steps: the queue delivers the new page, and the clock moves the
 * slide along.
 */
#include "PopoverFixture.h"

#include "popover/HomePage.h"

namespace {

// The view is built on demand, not in SetUp, so a test can prepare the model and fakes first. As a
// member of the derived class it is destroyed before the model it was given.
class ViewTest : public PopoverFixture {
protected:
    std::unique_ptr<PopoverView> view;
    void make() {
        view = std::make_unique<PopoverView>(*model, store, prefs);
        layOut(*view);
    }
};

} // namespace

TEST_F(ViewTest, EveryPageIsLaidOutAtThePopoversWidth) {
    addComments(2);
    fake.fakeScreenCapture.granted = false;
    model->frozen = true; // the pictures keep the flags chosen here
    model->setScreenRecording(false);
    for (PopoverPage page : allCases<PopoverPage>()) {
        model->setPage(page);
        make();
        picture(*view, QStringLiteral("view-") + rawValue(page));
        // layOut() resizes to PopoverView::width, so the literal 344 also pins that constant.
        EXPECT_EQ(view->geometry().width(), 344) << rawValue(page).toStdString();
        EXPECT_EQ(view->page()->width(), 344);
        EXPECT_EQ(view->height(), view->page()->height()) << "the popover is as high as its page";
        EXPECT_EQ(view->page()->objectName(), rawValue(page));
        // Home is the one page without a title bar. Any other page that fails this cast ends in
        // the else branch and fails there.
        if (auto* pushed = qobject_cast<PushedPage*>(view->page())) {
            EXPECT_EQ(pushed->title(), pageTitle(page));
            EXPECT_EQ(pushed->titleBar().height(), 44);
        } else {
            EXPECT_EQ(page, PopoverPage::home);
        }
    }
}

TEST_F(ViewTest, PollsThePermissionsOnlyWhileShown) {
    fake.fakeScreenCapture.granted = false;
    make();
    ASSERT_TRUE(view->polling());
    fake.fakeScreenCapture.granted = true;
    fake.advance(1.0);
    EXPECT_TRUE(model->screenRecording()) << "granted in the settings, seen within a second";

    view->hide();
    EXPECT_FALSE(view->polling());
    fake.fakeScreenCapture.granted = false;
    fake.advance(5.0);
    EXPECT_TRUE(model->screenRecording()) << "no poll while off screen";

    view->show();
    // The clock has not moved since show(), so this value cannot come from a timed poll.
    EXPECT_FALSE(model->screenRecording()) << "coming on screen reads them at once";
    model->frozen = true;
    fake.fakeScreenCapture.granted = true;
    fake.advance(3.0);
    EXPECT_FALSE(model->screenRecording()) << "frozen flags stay";
}

TEST_F(ViewTest, PagesSlideInTheModelsDirectionInsideThePopover) {
    make();
    QWidget* homePage = view->page();
    model->go(PopoverPage::shortcuts, true);
    fake.runUntilIdle();
    ASSERT_TRUE(view->sliding());
    EXPECT_EQ(view->leaving(), homePage);
    EXPECT_EQ(view->page()->objectName(), "shortcuts");
    // Stops partway through the slide, while both pages exist and can be measured.
    fake.advance(0.05);
    // Going deeper: the new page comes in from the trailing edge, home leaves to the leading one.
    EXPECT_GT(view->page()->x(), 0);
    EXPECT_LT(view->leaving()->x(), 0);
    // If the leaving page is at -100, the new one has to be at 244, with no gap or overlap.
    EXPECT_EQ(view->leaving()->x() + 344, view->page()->x()) << "the two move as one strip";
    EXPECT_FALSE(view->rect().contains(view->leaving()->geometry())) << "what slides out is cut at the edge";
    fake.advance(1.0);
    EXPECT_FALSE(view->sliding());
    EXPECT_FALSE(view->leaving());
    EXPECT_EQ(view->page()->x(), 0);

    // Back: home comes in from the leading edge and Shortcuts leaves to the trailing one.
    auto* pushed = qobject_cast<PushedPage*>(view->page());
    ASSERT_TRUE(pushed);
    pushed->backButton()->click();
    EXPECT_FALSE(model->forward());
    fake.runUntilIdle();
    fake.advance(0.05);
    ASSERT_TRUE(view->sliding());
    EXPECT_LT(view->page()->x(), 0);
    EXPECT_GT(view->leaving()->x(), 0);
    fake.advance(1.0);
    EXPECT_EQ(model->page(), PopoverPage::home);

    fake.fakeWorkspace.reduceMotionOn = true;
    model->go(PopoverPage::general, true);
    fake.runUntilIdle();
    EXPECT_FALSE(view->sliding()) << "reduce motion changes pages without movement";
    EXPECT_EQ(view->page()->x(), 0);
    EXPECT_EQ(view->page()->objectName(), "general");
}

TEST_F(ViewTest, CtrlBracketGoesBack) {
    model->setPage(PopoverPage::permissions);
    make();
    EXPECT_TRUE(press(*view, Qt::Key_BracketLeft, Qt::ControlModifier));
    // forward() starts out true, so false shows that the key went back through the model.
    EXPECT_FALSE(model->forward());
    fake.runUntilIdle();
    EXPECT_EQ(model->page(), PopoverPage::home);
}

TEST_F(ViewTest, GrowsAndShrinksWithThePage) {
    fake.fakeScreenCapture.granted = true;
    model->refreshPermissions();
    make();
    const int plain = view->sizeHint().height();
    // Sets the flag on the model while the fake still grants it. The clock stands still, so no
    // timed poll puts it back.
    model->setScreenRecording(false);
    // The banner's change is laid out through a posted request; delivering it brings the size hint
    // up to date.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(view->sizeHint().height(), plain) << "the banner makes the home page taller";
    model->setScreenRecording(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(view->sizeHint().height(), plain);
}
