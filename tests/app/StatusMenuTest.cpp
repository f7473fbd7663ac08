/*
 * Pins the titles, order, shortcuts and enabled state of the tray menu that statusMenu() derives
 * from a plain StatusMenuState. No platform is needed, as the state goes in and a list of items
 * comes out. render() flattens that list to strings, so one comparison covers the whole menu.
 */
#include "app/StatusMenu.h"

#include <gtest/gtest.h>

namespace {
// The parts come in a fixed order: title, detail in brackets, key after ^, then the disabled mark.
// Empty parts are left out, so an item with just a key reads "Settings… ^,".
QStringList render(const QList<StatusMenuItem>& items) {
    QStringList out;
    for (const auto& i : items) {
        if (i.entry.separator) {
            out << "---";
            continue;
        }
        QString line = i.entry.title;
        if (!i.entry.detail.isEmpty())
            line += " [" + i.entry.detail + "]";
        if (!i.entry.keyEquivalent.isEmpty())
            line += " ^" + i.entry.keyEquivalent;
        if (!i.entry.enabled)
            line += " (disabled)";
        out << line;
    }
    return out;
}
} // namespace

TEST(StatusMenu, NoCommentsEverythingGranted) {
    // The defaults stand for no session, no comments and both permissions granted; only the hints
    // are filled in.
    StatusMenuState s;
    s.startHint = "Super twice or Ctrl+Alt+Super+F";
    s.reviewShortcut = "Ctrl+Alt+Super+S";
    EXPECT_EQ(
        render(statusMenu(s)),
        (QStringList{"Start session [Super twice or Ctrl+Alt+Super+F]", "Review & send… [Ctrl+Alt+Super+S]",
                     "Clear comments (disabled)", "---", "Settings… ^,", "Open feedback folder",
                     "Show Welcome…", "Check for Updates…", "---", "Quit Snagwise ^q"}));
}

TEST(StatusMenu, ThreeCommentsMissingPermissionsActiveSession) {
    StatusMenuState s;
    s.sessionActive = true;
    s.comments = 3;
    s.startHint = "Super twice";
    s.accessibilityTrusted = false;
    s.screenCaptureGranted = false;
    const auto items = statusMenu(s);
    EXPECT_EQ(render(items), (QStringList{"End session [Super twice]", "Review & send 3…", "Clear comments",
                                          "---", "Allow Accessibility…", "Allow Screen Recording…",
                                          "Settings… ^,", "Open feedback folder", "Show Welcome…",
                                          "Check for Updates…", "---", "Quit Snagwise ^q"}));
    // Both permission items share one action, since they lead to the same page.
    EXPECT_EQ(items[4].action, StatusAction::openSettingsPermissions);
    EXPECT_EQ(items[5].action, StatusAction::openSettingsPermissions);
    // One missing permission: only its item.
    s.screenCaptureGranted = true;
    // With one permission item gone, Settings… moves up from index 6 to 5.
    EXPECT_EQ(render(statusMenu(s))[4], "Allow Accessibility…");
    EXPECT_EQ(render(statusMenu(s))[5], "Settings… ^,");
}

TEST(StatusMenu, EmptyStartHintShowsNoDetail) {
    StatusMenuState s; // start mode shortcut without a start shortcut: empty hint
    EXPECT_EQ(render(statusMenu(s)).first(), "Start session");
}
