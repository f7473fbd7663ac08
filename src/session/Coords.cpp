#include "session/Coords.h"

#include "platform/Platform.h"
#include "platform/Screens.h"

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
QPointF quartz(const QPointF& p) {
    return QPointF(p.x(), flipAxis() - p.y());
}
QRectF appKit(const QRectF& r) {
    return QRectF(r.x(), flipAxis() - (r.y() + r.height()), r.width(), r.height());
}
} // namespace Coords
