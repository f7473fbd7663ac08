/*
 * Maps points and displays to one another from the platform's current screen list, falling back to
 * the main display.
 */
#include "session/ScreenLookup.h"

#include "platform/Platform.h"

namespace ScreenLookup {

bool contains(const QRectF& rect, const QPointF& p) {
    // With half-open edges, displays side by side never share a point: if one spans x 0 to 1440
    // and the next starts at 1440, x = 1440 belongs to the second.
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
