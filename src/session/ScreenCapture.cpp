/*
 * Takes pictures of a display and lists the windows on screen, leaving out the program's own
 * windows unless they are registered. ScreenCapturer::shot checks permission, finds the display
 * for a point and hands capture to a worker queue; the result returns through a scheduler post.
 * Both halves use the ReviewableWindows registry: capture asks kept which own windows stay in the
 * picture, and fromRecords asks listed which ones go in the list. As these run on different
 * threads, the registry is read under its mutex.
 */
#include "session/ScreenCapture.h"

#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"

#include <QEvent>
#include <QHash>
#include <QWidget>
#include <cmath>
#include <limits>

// ---- ReviewableWindows

namespace ReviewableWindows {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

QSet<quint32>& ids() {
    static QSet<quint32> set;
    return set;
}

QSet<quint32>& markedOnly() {
    static QSet<quint32> set;
    return set;
}

quint32 number(const QWidget* window) {
    if (!window)
        return 0;
    return quint32(window->window()->internalWinId());
}

namespace {

// Takes a window's number out of ids() when the window closes or goes away.
class CloseWatcher : public QObject {
public:
    // As a child of the window, the watcher drops the number at the latest when the window is
    // destroyed. The filter only looks on, and the event still reaches the window.
    CloseWatcher(QWidget* window, quint32 number) : QObject(window), number_(number) {
        window->installEventFilter(this);
    }
    ~CloseWatcher() override { forget(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            forget();
        return QObject::eventFilter(watched, event);
    }

private:
    void forget() {
        std::lock_guard guard(lock());
        ids().remove(number_);
    }
    quint32 number_;
};

// Returns true only for a number not yet in the set, which tells add whether a watcher is needed.
bool insert(quint32 number) {
    std::lock_guard guard(lock());
    if (ids().contains(number))
        return false;
    ids().insert(number);
    return true;
}

} // namespace

void add(QWidget* window) {
    const quint32 n = number(window);
    if (n < 1)
        return;
    if (insert(n))
        new CloseWatcher(window->window(), n);
}

void add(quint32 number) {
    if (number >= 1)
        insert(number);
}

void setMarkedOnly(quint32 number, bool on) {
    if (number < 1)
        return;
    std::lock_guard guard(lock());
    if (on)
        markedOnly().insert(number);
    else
        markedOnly().remove(number);
}

void setMarkedOnly(QWidget* window, bool on) {
    setMarkedOnly(number(window), on);
}

namespace {
QHash<quint32, QRectF>& drawn() {
    static QHash<quint32, QRectF> frames;
    return frames;
}
} // namespace

void setDrawnFrame(quint32 number, const QRectF& frame) {
    if (number < 1)
        return;
    std::lock_guard guard(lock());
    if (frame.isEmpty())
        drawn().remove(number);
    else
        drawn().insert(number, frame);
}

QRectF drawnFrame(quint32 number, const QRectF& frame) {
    std::lock_guard guard(lock());
    return drawn().value(number, frame);
}

QList<quint32> kept(const QList<platform::ShareableWindow>& windows, const std::optional<QRectF>& mark) {
    QList<quint32> out;
    for (const auto& w : windows) {
        // Read before the guard is taken, because drawnFrame locks the same mutex. Without a mark
        // this is false, and edges that merely touch do not count as meeting.
        const bool meets = mark && drawnFrame(w.id, w.frame).intersects(*mark);
        std::lock_guard guard(lock());
        if (ids().contains(w.id) || (meets && markedOnly().contains(w.id)))
            out.append(w.id);
    }
    return out;
}

bool listed(quint32 number) {
    std::lock_guard guard(lock());
    return ids().contains(number) || markedOnly().contains(number);
}

} // namespace ReviewableWindows

// ---- Coords

namespace {
// The line the flip mirrors about: the primary display's top plus bottom edge (its
// height when it sits at the origin, as it usually does).
double flipAxis() {
    const auto* screens = Platform::current().screens;
    if (!screens)
        return 0;
    const auto displays = screens->displays();
    if (displays.isEmpty())
        return 0;
    const QRectF f = displays.first().frame;
    return f.top() + f.top() + f.height();
}
} // namespace

namespace Coords {
// The flip undoes itself, so it serves both directions: with an axis of 900, y 100 becomes 800 and
// 800 becomes 100.
QPointF quartz(const QPointF& p) {
    return QPointF(p.x(), flipAxis() - p.y());
}
// The origin moves to the opposite horizontal edge, so the height takes part: with an axis of 900,
// y 100 and height 50 give 750.
QRectF appKit(const QRectF& r) {
    return QRectF(r.x(), flipAxis() - (r.y() + r.height()), r.width(), r.height());
}
} // namespace Coords

// ---- Screen lookups

namespace ScreenLookup {

// Left and top edges count, right and bottom do not. A point at x 1440, where two displays side by
// side meet, is therefore in the second only; QRectF::contains would accept it in both.
bool contains(const QRectF& rect, const QPointF& p) {
    return p.x() >= rect.left() && p.x() < rect.left() + rect.width() && p.y() >= rect.top() &&
           p.y() < rect.top() + rect.height();
}

quint32 displayID(const platform::Display& display) {
    if (display.id != 0)
        return display.id;
    const auto* screens = Platform::current().screens;
    const auto main = screens ? screens->mainDisplay() : std::nullopt;
    return main ? main->id : 0;
}

// A point outside all displays, such as in a gap between them, gets the main display, so callers
// see nothing only when there is no main display or no screens service.
std::optional<platform::Display> containing(const QPointF& quartz) {
    const auto* screens = Platform::current().screens;
    if (!screens)
        return std::nullopt;
    for (const auto& d : screens->displays()) {
        if (contains(d.frame, quartz))
            return d;
    }
    return screens->mainDisplay();
}

} // namespace ScreenLookup

// ---- WindowList

namespace WindowList {

namespace {
// A missing value is out of range too, which is why the caller lets a missing pid through by a
// separate test.
template <typename T> bool inRange(const std::optional<qint64>& v) {
    return v && *v >= qint64(std::numeric_limits<T>::min()) && *v <= qint64(std::numeric_limits<T>::max());
}
} // namespace

// Keeps the order of the records, which top depends on. A record that fails one of the tests is
// skipped and the rest still go through.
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
        const bool own = r.pid && pid == ownPid;
        if (own && !ReviewableWindows::listed(number))
            continue;
        // Other programs' windows count only on layers 0 to 24. A listed window of ours may sit
        // higher: at layer 26 it passes, while another program's is skipped. A missing layer drops
        // the record.
        if (!r.layer || !((*r.layer >= 0 && *r.layer <= 24) || (own && *r.layer >= 0)))
            continue;
        // A missing alpha passes, but 0.05 itself does not. The negated comparisons here and in
        // the size test also drop NaN.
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

// A missing or failed window list gives an empty result. Without a workspace the windows are still
// listed, with just the names their records carry.
QList<ScreenWindow> onScreen() {
    const Platform& platform = Platform::current();
    if (!platform.windowList)
        return {};
    const auto records = platform.windowList->onScreen();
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

// Returns the first match, which is the topmost window only if the list runs front to back. A list
// passed in is used even when empty; the screen is asked only when none is given.
std::optional<ScreenWindow> top(const QPointF& at, const std::optional<QList<ScreenWindow>>& in) {
    const QList<ScreenWindow> list = in ? *in : onScreen();
    for (const auto& w : list) {
        if (ScreenLookup::contains(w.bounds, at))
            return w;
    }
    return std::nullopt;
}

} // namespace WindowList

// ---- ScreenCapturer

namespace ScreenCapturer {

QString Result::errorMessage() const {
    if (!error)
        return {};
    return describeError(error, QStringLiteral("The picture could not be taken."));
}

// Runs on the capture queue and reports failure by throwing, which shot puts into the result. The
// display is looked up again in the service's current content, since it may be gone by now.
Shot capture(const Target& target, const std::optional<QRectF>& mark) {
    auto& service = *Platform::current().screenCapture;
    const platform::ShareableContent content = service.shareableContent();
    const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                      [&](const auto& d) { return d.id == target.displayID; });
    if (display == content.displays.end())
        throw Failure(noDisplayMessage);
    platform::CaptureFilter filter;
    filter.displayID = display->id;
    // This process is excluded as a whole, and kept then names the windows let back in, so a
    // window of ours that nobody registered stays out of the picture.
    const qint64 self = sys::env().pid();
    for (const auto& app : content.apps) {
        if (app.pid == self)
            filter.excludedApps.append(app.pid);
    }
    filter.exceptedWindows = ReviewableWindows::kept(content.windows, mark);
    // Turns the display's size into pixels, cutting off fractions: 1440 by 900 at scale 2 gives
    // 2880 by 1800, and a width of 1366 at 1.25 gives 1707, not 1707.5.
    const QSize pixels(int(display->width * target.scale), int(display->height * target.scale));
    QImage image = service.screenshot(filter, pixels);
    return Shot{std::move(image), target.bounds};
}

// done is called from a scheduler post on each path, failures included, and not from within this
// call, so the caller handles one way of getting its answer.
void shot(const QPointF& at, const std::optional<QRectF>& mark, std::function<void(Result)> done) {
    auto& platform = Platform::current();
    auto fail = [&](const QString& message) {
        platform.scheduler->post([done, error = std::make_exception_ptr(Failure(message))] {
            done(Result{std::nullopt, error});
        });
    };
    if (!platform.screenCapture->preflight()) {
        // The system shows its request; the next capture after the user agrees succeeds.
        platform.screenCapture->request();
        fail(noPermissionMessage);
        return;
    }
    const auto display = ScreenLookup::containing(at);
    if (!display) {
        fail(noDisplayMessage);
        return;
    }
    // The display is resolved before the queue takes over, so the worker gets plain values and
    // does not read the screens itself.
    const Target target{ScreenLookup::displayID(*display), display->scale, display->frame};
    auto* scheduler = platform.scheduler;
    platform.queues->named(QStringLiteral("snagwise.capture"))->async([scheduler, target, mark, done] {
        Result result;
        // What capture throws is caught here and travels to done inside the result, instead of
        // escaping from the queue's task.
        try {
            result.shot = capture(target, mark);
        } catch (...) {
            result.error = std::current_exception();
        }
        scheduler->post([done, result] { done(result); });
    });
}

} // namespace ScreenCapturer
