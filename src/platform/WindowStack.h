#pragma once
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

namespace platform {

// One on-screen window exactly as the window system reports it. Any entry may be missing
// (or out of range); the program decides what a usable window is, not the backend.
struct WindowRecord {
    std::optional<qint64> pid;    // owner's process
    std::optional<qint64> number; // window number (an X11 window id)
    std::optional<qint64> layer;  // stacking layer: 0 normal, higher above
    std::optional<double> alpha;
    std::optional<QRectF> bounds; // global points
    std::optional<QString> name;
    std::optional<QString> ownerName;
};

class WindowStack {
public:
    virtual ~WindowStack() = default;
    // The visible windows front to back, desktop elements left out; none when the window
    // system gives no list. Callable from any thread.
    virtual std::optional<QList<WindowRecord>> onScreen() const = 0;
};

} // namespace platform
