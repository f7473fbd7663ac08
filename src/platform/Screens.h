#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <functional>

namespace platform {

// A display in global points, origin top-left of the primary display, y down.
struct Display {
    quint32 id = 0;
    QRectF frame;
    QRectF visibleFrame;
    double scale = 1.0;
};

class Screens {
public:
    virtual ~Screens() = default;
    virtual QList<Display> displays() const = 0; // the main display first
    virtual QPointF pointer() const = 0;
    virtual void onChange(std::function<void()> handler) = 0;
};

} // namespace platform
