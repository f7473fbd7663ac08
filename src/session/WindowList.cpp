/*
 * Turns the platform's raw window records into the windows a session can point at, and finds the
 * one under a point. onScreen() reads the live records and passes them through fromRecords(),
 * which drops unusable ones and fills in names; top() takes the first hit. No step sorts, so the
 * front-to-back order is that of the records.
 */
#include "session/WindowList.h"

#include "platform/Environment.h"
#include "platform/Platform.h"
#include "session/ReviewableWindows.h"
#include "session/ScreenLookup.h"

#include <limits>

namespace WindowList {

namespace {
// A missing value counts as out of range, so the casts in fromRecords() never read an empty number
// or cut one short.
template <typename T> bool inRange(const std::optional<qint64>& v) {
    return v && *v >= qint64(std::numeric_limits<T>::min()) && *v <= qint64(std::numeric_limits<T>::max());
}
} // namespace

QList<ScreenWindow> fromRecords(const QList<platform::WindowRecord>& records, qint64 ownPid,
                                const std::function<std::optional<platform::RunningApp>(qint64)>& appOf) {
    QList<ScreenWindow> out;
    for (const auto& r : records) {
        // A window with no known process (Tk, Motif, plain Xlib, a remote client) still
        // covers what lies behind it: it is listed with pid 0, and has no elements.
        if ((r.pid && !inRange<qint32>(r.pid)) || !inRange<quint32>(r.number))
            continue;
        const qint64 pid = r.pid.value_or(0);
        const quint32 number = quint32(*r.number);
        // Testing r.pid keeps a window of unknown process, whose pid became 0, from passing as our
        // own.
        const bool own = r.pid && pid == ownPid;
        if (own && !ReviewableWindows::listed(number))
            continue;
        // A window at layer 25 is dropped if foreign and kept if own; one without a layer is
        // always dropped.
        if (!r.layer || !((*r.layer >= 0 && *r.layer <= 24) || (own && *r.layer >= 0)))
            continue;
        // An unknown alpha passes; an unknown size, below, does not.
        if (r.alpha && !(*r.alpha > 0.05))
            continue;
        if (!r.bounds || !(r.bounds->width() > 4) || !(r.bounds->height() > 4))
            continue;
        ScreenWindow w;
        w.id = number;
        w.pid = qint32(pid);
        // An own window counts where it draws, not where its shadow's room reaches.
        w.bounds = own ? ReviewableWindows::drawnFrame(number, *r.bounds) : *r.bounds;
        if (r.name && !r.name->isEmpty())
            w.title = r.name;
        const auto app = appOf && pid > 0 ? appOf(pid) : std::nullopt;
        if (r.ownerName)
            w.appName = r.ownerName;
        else if (app)
            w.appName = app->name;
        if (app && !app->bundleID.isEmpty())
            w.bundleID = app->bundleID;
        out.append(w);
    }
    return out;
}

QList<ScreenWindow> onScreen() {
    const Platform& platform = Platform::current();
    if (!platform.windowStack)
        return {};
    const auto records = platform.windowStack->onScreen();
    if (!records)
        return {};
    auto* workspace = platform.workspace;
    return fromRecords(*records, platform.env->pid(),
                       [workspace](qint64 pid) -> std::optional<platform::RunningApp> {
                           if (!workspace)
                               return std::nullopt;
                           return workspace->appOfProcess(pid);
                       });
}

std::optional<ScreenWindow> top(const QPointF& at, const std::optional<QList<ScreenWindow>>& in) {
    // An empty list that was passed in is still used as given, and finds nothing.
    const QList<ScreenWindow> list = in ? *in : onScreen();
    for (const auto& w : list) {
        if (ScreenLookup::contains(w.bounds, at))
            return w;
    }
    return std::nullopt;
}

} // namespace WindowList
