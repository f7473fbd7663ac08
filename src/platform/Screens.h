#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

namespace platform {

// A display in global points, origin top-left of the primary display, y down.
struct Display {
    quint32 id = 0; // stable for the same output across runs; 0 when unknown
    QRectF frame;
    QRectF visibleFrame;
    double scale = 1.0; // pixels per point
};

class Screens {
public:
    virtual ~Screens() = default;
    virtual QList<Display> displays() const = 0; // the system's order: the primary display first
    // The display the user works on (the one holding the focused window), else the primary.
    virtual std::optional<Display> mainDisplay() const = 0;
    virtual QPointF pointer() const = 0;
    virtual void onChange(std::function<void()> handler) = 0;
};

} // namespace platform
