#pragma once
#include "core/Errors.h"
#include "core/Model.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

class QWidget;

// A visible window of any application, in global top-left points.
struct ScreenWindow {
    quint32 id = 0;
    qint32 pid = 0; // 0 when the window system knows no process for it
    QRectF bounds;
    std::optional<QString> appName;
    std::optional<QString> title;
    std::optional<QString> bundleID;

    bool operator==(const ScreenWindow&) const = default;
};

// The program's own windows that may appear in pictures and in the window list. Every
// other window of ours (pill, comment card, overlay) never does.
namespace ReviewableWindows {
// Guards both sets; hold it only around lookups and updates.
std::mutex& lock();
QSet<quint32>& ids();        // always kept (status popover, onboarding while open)
QSet<quint32>& markedOnly(); // kept in a picture only when the mark meets them (review panel)

// The window number of a top-level widget (its native window id); 0 before it has one.
quint32 number(const QWidget* window);
// Keeps the window until it closes.
void add(QWidget* window);
void setMarkedOnly(QWidget* window, bool on);
// The same by number, for windows that are not widgets of ours.
void add(quint32 number);
void setMarkedOnly(quint32 number, bool on);

// What a window of ours draws (global points), where that is less than the window: a
// floating panel keeps room for its shadow around what it draws. An empty rectangle
// forgets it.
void setDrawnFrame(quint32 number, const QRectF& drawn);
// The drawn part of a window, or `frame` when none was given.
QRectF drawnFrame(quint32 number, const QRectF& frame);

// Of the shareable windows, in order, those a picture keeps: every one in ids(), and one
// in markedOnly() when a mark is given and what it draws meets the mark.
QList<quint32> kept(const QList<platform::ShareableWindow>& windows, const std::optional<QRectF>& mark);
// Whether an own window is in either set (own windows in the window list).
bool listed(quint32 number);
} // namespace ReviewableWindows

// The flip between global top-left points and the bottom-left screen space of stored
// anchors and panel frames. The flip is its own inverse.
namespace Coords {
QPointF quartz(const QPointF& appKit);
QRectF appKit(const QRectF& rect);
} // namespace Coords

// Display lookups on the screens the platform reports.
namespace ScreenLookup {
// The display whose bounds contain the point (left and top edges inclusive), else the
// main display; none only when there is no display at all.
std::optional<platform::Display> containing(const QPointF& quartz);
// The display's identifier; the main display's when it has none.
quint32 displayID(const platform::Display& display);
// Left and top edges inclusive, right and bottom exclusive.
bool contains(const QRectF& rect, const QPointF& point);
} // namespace ScreenLookup

namespace WindowList {
// The usable windows of a raw list, front to back. `ownPid` is this process; `appOf`
// names the owner of a window.
QList<ScreenWindow> fromRecords(const QList<platform::WindowRecord>& records, qint64 ownPid,
                                const std::function<std::optional<platform::RunningApp>(qint64)>& appOf);
// The visible windows, front to back. Callable from any thread.
QList<ScreenWindow> onScreen();
// The frontmost window whose bounds contain the point; the list is read when none is given.
std::optional<ScreenWindow> top(const QPointF& at,
                                const std::optional<QList<ScreenWindow>>& in = std::nullopt);
} // namespace WindowList

namespace ScreenCapturer {
inline const QString noPermissionMessage = QStringLiteral(
    "Snagwise needs Screen Recording to save a picture with each comment. Turn it on in Settings.");
inline const QString noDisplayMessage = QStringLiteral("Can't find the display to capture.");

// A picture or the reason there is none.
struct Result {
    std::optional<Shot> shot;
    std::exception_ptr error;
    // The error's text as the user sees it.
    QString errorMessage() const;
};

// What a picture is taken of, noted on the main thread.
struct Target {
    quint32 displayID = 0;
    double scale = 1;
    QRectF bounds; // the display's bounds in global points
};

// A picture of the display under `at` (global points; the session passes the centre of
// the mark). Called on the main thread; the capture itself runs on the "snagwise.capture"
// queue, and `done` is called on the main thread.
void shot(const QPointF& at, const std::optional<QRectF>& mark, std::function<void(Result)> done);
// The background half: reads the shareable content, picks the kept windows and takes the
// picture. Throws.
Shot capture(const Target& target, const std::optional<QRectF>& mark);
} // namespace ScreenCapturer
