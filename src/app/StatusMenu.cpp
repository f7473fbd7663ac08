/*
 * Turns a snapshot of the program's state into an ordered list of menu rows, each pairing what is
 * displayed with the action it stands for. Nothing is kept between calls, so a changed state shows
 * only in a newly built list. Opening the feedback folder is a separate helper that works on the
 * disk and the desktop directly.
 */
#include "app/StatusMenu.h"

#include "core/Model.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"
#include "platform/Workspace.h"

#include <QDir>

namespace {

StatusMenuItem item(const QString& title, StatusAction action, const QString& detail = {},
                    bool enabled = true, const QString& key = {}) {
    StatusMenuItem i;
    i.entry.title = title;
    i.entry.detail = detail;
    i.entry.enabled = enabled;
    i.entry.keyEquivalent = key;
    i.action = action;
    return i;
}

// Its action stays none, the default.
StatusMenuItem separator() {
    StatusMenuItem i;
    i.entry.separator = true;
    return i;
}

} // namespace

QList<StatusMenuItem> statusMenu(const StatusMenuState& s) {
    QList<StatusMenuItem> items;
    items << item(s.sessionActive ? QStringLiteral("End session") : QStringLiteral("Start session"),
                  StatusAction::toggleSession, s.startHint);
    // Three comments read "Review & send 3…"; at zero the number is dropped but the row stays
    // enabled, unlike Clear comments below.
    items << item(s.comments > 0 ? QStringLiteral("Review & send %1\u2026").arg(s.comments)
                                 : QStringLiteral("Review & send\u2026"),
                  StatusAction::review, s.reviewShortcut.value_or(QString()));
    items << item(QStringLiteral("Clear comments"), StatusAction::clearComments, {}, s.comments > 0);
    items << separator();
    // Permission rows exist only while a permission is lacking, so row positions vary. Both lead
    // to the same settings action.
    if (!s.accessibilityTrusted)
        items << item(QStringLiteral("Allow Accessibility\u2026"), StatusAction::openSettingsPermissions);
    if (!s.screenCaptureGranted)
        items << item(QStringLiteral("Allow Screen Recording\u2026"), StatusAction::openSettingsPermissions);
    items << item(QStringLiteral("Settings\u2026"), StatusAction::openSettings, {}, true,
                  QStringLiteral(","));
    items << item(QStringLiteral("Open feedback folder"), StatusAction::openFolder);
    items << item(QStringLiteral("Show Welcome\u2026"), StatusAction::showWelcome);
    items << item(QStringLiteral("Check for Updates\u2026"), StatusAction::checkForUpdates);
    items << separator();
    items << item(QStringLiteral("Quit Snagwise"), StatusAction::quit, {}, true, QStringLiteral("q"));
    return items;
}

void openFeedbackFolder() {
    const QString root = Sender::root().toLocalFile();
    // Created before opening, so a first use has a folder to show.
    platform::files::makePrivateFolder(root);
    Platform::current().workspace->openPath(root);
}
