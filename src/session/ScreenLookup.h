#pragma once
#include "platform/Screens.h"

#include <QPointF>
#include <QRectF>
#include <optional>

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
