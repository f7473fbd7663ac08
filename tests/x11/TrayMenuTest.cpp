// The tray's menu under a real window manager, clicked with the mouse as a person does.
#include "DesktopFixture.h"
#include "WindowManager.h"
#include "platform/qt/QtServices.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <gtest/gtest.h>

// Takes one status item through three detail rows in turn. Each pass installs a fresh menu, opens
// it, compares its first row with the plain one below, then sends real pointer events and waits
// for both the callback's index and the menu's closing.
TEST(TrayMenu, AMouseClickOnEachDetailRowActsAndTheRowsLookAlike) {
    auto c = platform::x11::Connection::open();
    ASSERT_TRUE(c);
    desktop::WindowManager wm;
    ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
    // Without a tray host the menu opens at the pointer.
    xtest::move(*c, QPoint(300, 200));
    struct Row {
        QString title;
        QString detail;
    } rows[] = {
        {QStringLiteral("Start session"), QStringLiteral("Alt twice")},
        {QStringLiteral("End session"), QStringLiteral("Alt twice")},
        {QStringLiteral("Review & send 3\u2026"), QStringLiteral("Ctrl+Alt+Super+S")},
    };
    platform::QtStatusItem item;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        // The separator becomes an action too, so four entries must give four actions and the
        // detail row stays at index 0.
        QList<platform::MenuEntry> entries(4);
        entries[0].title = row.title;
        entries[0].detail = row.detail;
        entries[1].title = QStringLiteral("Clear comments");
        entries[2].separator = true;
        entries[3].title = QStringLiteral("Settings\u2026");
        entries[3].keyEquivalent = QStringLiteral(",");
        // -1 is no row's index, so a later 0 can only come from this pass's callback.
        int chosen = -1;
        // The entries are captured by copy, but chosen by reference and lives for this pass only,
        // while the item outlives it; the next pass replaces both callbacks before opening again.
        item.setMenu([entries] { return entries; }, [&](int index) { chosen = index; });
        item.openMenu();
        QMenu* menu = item.lastMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 4);
        // "&" reads as itself, not as the mark of a mnemonic.
        EXPECT_TRUE(actions[0]->iconText().startsWith(row.title)) << actions[0]->iconText().toStdString();
        // Same height, font and padding as the plain row below it.
        EXPECT_EQ(menu->actionGeometry(actions[0]).height(), menu->actionGeometry(actions[1]).height());
        EXPECT_EQ(actions[0]->font(), actions[1]->font());
        settle(100);
        const QString dir = qEnvironmentVariable("SNAGWISE_RENDER_DIR");
        if (!dir.isEmpty() && row.title == rows[0].title)
            desktop::grabScreen(*c, menu->geometry().adjusted(-4, -4, 4, 4))
                .save(QDir(dir).filePath(QStringLiteral("tray-menu.png")));

        // Closing may delete the menu. The QPointer then turns null, so the wait below tests it
        // before asking for visibility.
        QPointer<QMenu> open(menu);
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(actions[0]).center());
        xtest::move(*c, at);
        xtest::button(*c, 1, true);
        xtest::button(*c, 1, false);
        EXPECT_TRUE(waitFor([&] { return chosen == 0; })) << "the click did not choose the row";
        EXPECT_TRUE(waitFor([&] { return !open || !open->isVisible(); })) << "the menu stayed open";
        // Puts the pointer back where the next pass's menu should open.
        xtest::move(*c, QPoint(300, 200));
    }
}
