#pragma once
#include <QPointF>
#include <QRectF>

// The flip between global top-left points and the bottom-left screen space of stored
// anchors and panel frames. The flip is its own inverse.
namespace Coords {
QPointF quartz(const QPointF& appKit);
QRectF appKit(const QRectF& rect);
} // namespace Coords
