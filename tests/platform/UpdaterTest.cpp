// "Check for Updates…" in a build without an update feed: the user is told on screen.
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxBasics.h"
#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

QList<QMessageBox*> shownBoxes() {
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            out.append(box);
    return out;
}

TEST(NoFeedUpdater, SaysOnScreenAndInTheLogThatThereIsNoFeed) {
    FakePlatform fake;
    PlatformScope scope(fake);
    platform::NoFeedUpdater updater(fake.fakeDialogs);
    updater.checkForUpdates();
    ASSERT_EQ(fake.fakeDialogs.notices.size(), 1);
    EXPECT_EQ(fake.fakeDialogs.notices[0].title, QStringLiteral("Check for Updates"));
    EXPECT_TRUE(fake.fakeDialogs.notices[0].text.contains(QStringLiteral("no update feed")));
    EXPECT_EQ(fake.fakeLog.lines(),
              QStringList{QStringLiteral("Snagwise: no update feed is configured for this build")});
}

// The real dialog returns at once (no nested event loop under the menu that asked) and
// stays on screen until it is closed.
TEST(NoFeedUpdater, TheRealDialogReturnsAtOnceAndStaysUp) {
    FakePlatform fake;
    PlatformScope scope(fake);
    platform::QtDialogs dialogs;
    platform::NoFeedUpdater updater(dialogs);
    ASSERT_TRUE(shownBoxes().isEmpty());
    updater.checkForUpdates();
    const QList<QMessageBox*> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->windowTitle(), platform::NoFeedUpdater::title());
    EXPECT_EQ(boxes[0]->informativeText(), platform::NoFeedUpdater::text());
    EXPECT_EQ(boxes[0]->windowModality(), Qt::NonModal);
    boxes[0]->close();
    QApplication::processEvents();
}

} // namespace
