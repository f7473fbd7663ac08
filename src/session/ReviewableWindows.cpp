/*
 * Keeps the numbers of the program's own windows that pictures and the window list may include,
 * and for some of them the rectangle they really draw. Windows enter by widget or by number, and
 * kept and listed read them back by number. One mutex guards the two sets and the table of drawn
 * frames together, so a capture on another thread can read them while the main thread changes
 * them.
 */
#include "session/ReviewableWindows.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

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
    // internalWinId does not create a native window, as winId would. A widget without one gives 0,
    // which add and setMarkedOnly ignore, so the window needs its native id before it is
    // registered.
    return quint32(window->window()->internalWinId());
}

namespace {

// Takes a window's number out of ids() when the window closes or goes away.
class CloseWatcher : public QObject {
public:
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
    // Adding a window again while it is listed makes no second watcher. The watcher is the
    // window's child, so Qt deletes it with the window.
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
        // drawnFrame takes the lock itself, so it has to run before the guard below; std::mutex is
        // not recursive.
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
