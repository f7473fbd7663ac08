/*
 * Turns start modes, permission flags, app lists and channel state into the texts, flags and row
 * descriptions the popover's pages show. The functions keep no state of their own: what varies
 * comes in as arguments and the answer goes out by value, so a page asks again after a change. A
 * null string or an empty optional stands for nothing to show.
 */
#include "popover/PageRules.h"

#include "platform/KeyNames.h"

#include <QSet>

namespace PageRules {

QString commentCount(int count) {
    // Zero and negative counts both give a null string, so a caller can test the text for
    // emptiness instead of the number.
    if (count < 1)
        return {};
    if (count == 1)
        return QStringLiteral("1 comment");
    return QStringLiteral("%1 comments").arg(count);
}

QString shortcutsValue(StartMode mode, TapKey tapKey, const std::optional<Shortcut>& startShortcut) {
    // Any mode that includes the double-tap names the tap key, even when a start shortcut is also
    // set; the shortcut is read only in pure shortcut mode.
    if (mode != StartMode::shortcut)
        return QStringLiteral("Double-tap ") + glyph(tapKey);
    return startShortcut ? startShortcut->display() : QStringLiteral("Off");
}

QString sendToValue(const QList<AppID>& visibleApps) {
    // Two apps still give both names, three give "3 apps", and an empty list falls through to an
    // empty string because there is nothing to join.
    if (visibleApps.size() >= 3)
        return QStringLiteral("%1 apps").arg(visibleApps.size());
    QStringList names;
    for (AppID app : visibleApps)
        names << appName(app);
    return names.join(QStringLiteral(", "));
}

PermissionsValue permissionsValue(int needed) {
    if (needed > 0)
        return {QStringLiteral("%1 needed").arg(needed), false};
    return {QStringLiteral("All set"), true};
}

// Gives at most one banner. With both permissions missing the Accessibility one is returned, and
// the Screen Recording one appears only once Accessibility is granted.
std::optional<Banner> banner(bool accessibility, bool screenRecording) {
    if (!accessibility)
        return Banner{QStringLiteral("Accessibility is off."),
                      QStringLiteral("You can't mark anything until it's on."),
                      Banner::Action::allowAccessibility};
    if (!screenRecording)
        return Banner{QStringLiteral("Screen Recording is off."),
                      QStringLiteral("Comments go out without a picture."),
                      Banner::Action::allowScreenRecording};
    return std::nullopt;
}

StartRows startRows(StartMode mode) {
    StartRows rows;
    // Each flag is set by excluding the opposite mode, so a mode that is neither shortcut nor
    // doubleTap turns on all four, the divider included.
    rows.doubleTap = mode != StartMode::shortcut;
    rows.speed = rows.doubleTap;
    rows.shortcut = mode != StartMode::doubleTap;
    rows.shortcutDivider = rows.shortcut && rows.doubleTap;
    return rows;
}

QList<ShortcutRecorder::Other> startShortcutOthers(const std::optional<Shortcut>& reviewShortcut) {
    // The list has its one entry even when no review shortcut is set; the optional inside it is
    // then empty.
    return {{reviewShortcut, QStringLiteral("opens the review panel")}};
}

QList<ShortcutRecorder::Other> reviewShortcutOthers(const std::optional<Shortcut>& startShortcut) {
    return {{startShortcut, QStringLiteral("starts a session")}};
}

// The in-app keys as the review panel names its own (Ctrl and the key).
QStringList sendKeys() {
    // inApp gives one string with the keys separated by spaces; splitting it yields one entry for
    // each key cap, and a doubled space leaves no blank cap.
    return keynames::inApp(QStringLiteral("↩")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString quitKey() {
    return keynames::inApp(QStringLiteral("Q"));
}

QString appName(AppID app) {
    return displayName(app);
}

QString installedDetail(AppID app) {
    switch (app) {
    case AppID::kestrel:
        return QStringLiteral("Posts to the thread. Busy threads get it next.");
    case AppID::codex:
        return QStringLiteral("Queues it as the thread's next turn.");
    case AppID::claude:
        return QStringLiteral("Copies the prompt and opens the session for you to paste.");
    }
    // Reached only by a value outside the cases above. Without a default label, the compiler can
    // warn when a new AppID has no text here.
    return {};
}

AppRow appRow(AppID app, const QSet<AppID>& installed, const QSet<AppID>& hidden,
              const QList<AppID>& visible) {
    AppRow row;
    row.installed = installed.contains(app);
    row.on = !hidden.contains(app) && row.installed;
    const bool lastShown = visible.size() == 1 && visible.first() == app;
    // With claude installed, not hidden and alone in visible, on and lastShown are both true, so
    // the switch is locked. With codex in visible too, the size is 2, lastShown is false and
    // either can be switched off.
    row.enabled = row.installed && !(row.on && lastShown);
    row.detail = row.installed ? installedDetail(app) : QStringLiteral("Not installed.");
    return row;
}

// The set is taken by value, so the caller's own copy stays as it was and the result has to be
// stored. The rule that the last shown app stays is not checked here; it rests on the enabled flag
// from appRow.
QSet<AppID> hiddenAfter(AppID app, bool shown, QSet<AppID> hidden) {
    if (shown)
        hidden.remove(app);
    else
        hidden.insert(app);
    return hidden;
}

int countConnected(const QList<qint32>& pids, const std::function<QStringList(qint32)>& arguments) {
    QSet<qint32> kept;
    for (qint32 pid : pids) {
        // A process listed twice counts once: pids 7, 7 and 9 with only 7 matching give 1.
        if (kept.contains(pid))
            continue;
        // One matching argument is enough, and the text may sit anywhere inside it. It has to
        // agree with the end of startCommand, or sessions started with that command would not be
        // counted.
        for (const QString& argument : arguments(pid))
            if (argument.contains(QStringLiteral("server:snagwise"))) {
                kept.insert(pid);
                break;
            }
    }
    return int(kept.size());
}

QString channelDetail(int connected) {
    QString detail = QStringLiteral("Send straight in through a channel (research preview).");
    if (connected >= 1)
        detail += QStringLiteral(" Connected now: %1.").arg(connected);
    return detail;
}

QString startCommand() {
    return QStringLiteral("claude --dangerously-load-development-channels server:") +
           QStringLiteral("snagwise");
}

// The braces fill ChannelSetup by position (status, statusOk, showSteps, firstStep, showRemove),
// so reordering the struct's fields means changing each return here.
ChannelSetup channelSetup(Channel::Registration registration) {
    switch (registration) {
    case Channel::Registration::here:
        // The first step's text is filled in although showSteps is false, so a page must go by the
        // flag and not by whether the text is empty.
        return {QStringLiteral("Added"), true, false, QStringLiteral("1. Add the channel, once"), false};
    case Channel::Registration::elsewhere:
        // Claude Code refuses a second "snagwise" entry: the one there goes first.
        return {QStringLiteral("Points elsewhere"), false, true,
                QStringLiteral("1. Point the channel here, once"), true};
    case Channel::Registration::none:
        break;
    }
    return {std::nullopt, false, true, QStringLiteral("1. Add the channel, once"), false};
}

QString updatesDetail(const QString& version) {
    // The hour is fixed text, not read from a timer, so a different check interval needs a change
    // here as well.
    return QStringLiteral("Version ") + version + QStringLiteral(". Checked every hour.");
}

} // namespace PageRules
