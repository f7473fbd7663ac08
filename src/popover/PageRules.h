#pragma once
#include "controls/ShortcutRecorder.h"
#include "core/Agents.h"
#include "core/Settings.h"
#include "delivery/ChannelRegistration.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the popover's pages show, decided without pixels: the summaries of the home page,
// its banner, which shortcut rows a start mode shows, what the two recorders check
// against, the Send-to switches and the channel's connection count.
namespace PageRules {

// The home page's header: "1 comment", "12 comments", or nothing without comments.
QString commentCount(int count);

// The Shortcuts row: "Double-tap " and the tap key's glyph while the double-tap starts a
// session, else the start shortcut's display text, "Off" without one.
QString shortcutsValue(StartMode mode, TapKey tapKey, const std::optional<Shortcut>& startShortcut);

// The Send to row: up to two visible apps by name, joined by ", "; three or more as
// "3 apps".
QString sendToValue(const QList<AppID>& visibleApps);

// The Permissions row: "1 needed", "2 needed", or "All set" (ok).
struct PermissionsValue {
    QString text;
    bool allSet = false;
    bool operator==(const PermissionsValue&) const = default;
};
PermissionsValue permissionsValue(int needed);

// The banner under the buttons while a permission is missing: Accessibility first.
struct Banner {
    enum class Action { allowAccessibility, allowScreenRecording };
    QString title;
    QString detail;
    Action action = Action::allowAccessibility;
    bool operator==(const Banner&) const = default;
};
std::optional<Banner> banner(bool accessibility, bool screenRecording);

// The rows of the Shortcuts page's first card for a start mode.
struct StartRows {
    bool doubleTap = false;
    bool speed = false;
    bool shortcut = false;
    bool shortcutDivider = false; // only under the two double-tap rows
    bool operator==(const StartRows&) const = default;
};
StartRows startRows(StartMode mode);

// What each recorder refuses to take. The start shortcut never takes the review
// shortcut's keys, and the review shortcut never takes the stored start shortcut's,
// whatever the start mode: a start shortcut kept while the double-tap is in use comes
// back into use with the next mode change, and two hot keys on the same keys cannot both
// be registered.
QList<ShortcutRecorder::Other> startShortcutOthers(const std::optional<Shortcut>& reviewShortcut);
QList<ShortcutRecorder::Other> reviewShortcutOthers(const std::optional<Shortcut>& startShortcut);

// The key caps of an in-app shortcut (the program's own keys use Ctrl where the original
// used Command): Ctrl and Return for Send, Ctrl and Q for Quit.
QStringList sendKeys();
QString quitKey();

// One agent application's row on the Send-to page.
struct AppRow {
    bool on = false;      // the switch shows on
    bool enabled = false; // the switch can be flipped
    bool installed = false;
    QString detail;
    bool operator==(const AppRow&) const = default;
};
QString appName(AppID app);
QString installedDetail(AppID app);
// A switch is on when the app is installed and not hidden. It cannot be flipped when
// the app is not installed, or when it is on and the only app shown: the last app shown
// stays. A hidden installed app can always be shown again, also when every installed app
// is hidden and the review panel falls back to one of them.
AppRow appRow(AppID app, const QSet<AppID>& installed, const QSet<AppID>& hidden,
              const QList<AppID>& visible);
// The hidden set after the app's switch is set to `shown`.
QSet<AppID> hiddenAfter(AppID app, bool shown, QSet<AppID> hidden);

// The number of distinct processes among `pids` that were started with the channel
// (an argument containing "server:snagwise"); a process whose arguments cannot be read
// (an empty list) does not count.
int countConnected(const QList<qint32>& pids, const std::function<QStringList(qint32)>& arguments);
// The channel row's detail, with the count when at least one session is connected.
QString channelDetail(int connected);
// The start command offered on the Send-to page.
QString startCommand();
// The channel card for a registration: the row's status label (none when nothing is
// registered), the steps' first line, and whether the steps and the remove command (shown
// before the add command) are offered.
struct ChannelSetup {
    std::optional<QString> status;
    bool statusOk = false;
    bool showSteps = true;
    QString firstStep;
    bool showRemove = false;
    bool operator==(const ChannelSetup&) const = default;
};
ChannelSetup channelSetup(Channel::Registration registration);

// The Updates row's detail on the General page.
QString updatesDetail(const QString& version);

} // namespace PageRules
