#pragma once
#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// The shapes every view draws with: rounded rectangles and capsules with continuous (smooth)
// corners, and borders drawn inside a shape's outline.
namespace Shapes {

// A rounded rectangle whose corners ease into the straight edges instead of meeting them at
// a circular arc's tangent point. When the smooth corner does not fit (radius close to half the
// shorter side, as for capsules) the corner is an ordinary circular arc with the radius clamped.
QPainterPath continuousRect(const QRectF& rect, qreal radius);
// A capsule: fully rounded ends along the shorter side.
QPainterPath capsule(const QRectF& rect);
QPainterPath circle(const QRectF& rect);

// Fills `path` with `colour`.
void fill(QPainter& painter, const QPainterPath& path, const QColor& colour);
// A border of `width` drawn inside the outline of a continuous rounded rectangle.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width);
// The same for a capsule and a circle.
void strokeCapsuleInside(QPainter& painter, const QRectF& rect, const QColor& colour, qreal width);
void strokeCircleInside(QPainter& painter, const QRectF& rect, const QColor& colour, qreal width);

} // namespace Shapes
