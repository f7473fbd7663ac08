/*
 * Builds outlines as painter paths and paints them, filled or as an inner border. Corners come
 * from one table of curve points measured in radii, which is placed at each of the four corners by
 * that corner's two edge directions. The capsule goes through the rounded rectangle, and the
 * border functions shrink the rectangle by half the line width before building the same outlines.
 * Painter settings are saved and restored around each drawing, so callers keep their own pen,
 * brush and hints.
 */
#include "app/Shapes.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace Shapes {

namespace {

// The smooth corner, for a corner point C, the incoming edge's direction a and the outgoing
// edge's direction b: each point is C - u·r·a + v·r·b. The corner takes 1.528665·r of each edge.
constexpr qreal kReach = 1.52866483;

// A point in corner units: u radii back along the incoming edge, v radii on along the outgoing
// one.
struct UV {
    qreal u, v;
};
struct Segment {
    UV c1, c2, end;
};
constexpr UV kStart{kReach, 0};
// The table is symmetric: read backwards with u and v swapped it gives the same curve. Changing
// one entry means changing its mirror too, or the corner becomes lopsided.
constexpr Segment kCurves[] = {
    {{1.08849296, 0}, {0.86840694, 0}, {0.66993427, 0.06549600}},
    {{0.63149399, 0.07491100}, {0.63149399, 0.07491100}, {0.63149399, 0.07491100}}, // short line
    {{0.37282392, 0.16905899}, {0.16906013, 0.37282401}, {0.07491100, 0.63149399}},
    {{0.06549600, 0.66993427}, {0.06549600, 0.66993427}, {0.06549600, 0.66993427}}, // short line
    {{0, 0.86840694}, {0, 1.08849296}, {0, kReach}},
};

struct Corner {
    QPointF c, a, b;
};

QPointF at(const Corner& k, UV p, qreal r) {
    return k.c - k.a * (p.u * r) + k.b * (p.v * r);
}

} // namespace

QPainterPath continuousRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    const qreal half = std::min(r.width(), r.height()) / 2;
    radius = std::max<qreal>(0, radius);
    if (radius == 0) {
        path.addRect(r);
        return path;
    }
    // For a 100 by 40 rectangle half is 20: radius 13 reaches 19.9 and stays smooth, 14 would
    // reach 21.4 and gets plain arcs, and 30 is clamped to 20.
    if (radius * kReach > half) {
        const qreal clamped = std::min(radius, half);
        path.addRoundedRect(r, clamped, clamped);
        return path;
    }
    // Clockwise on screen (y down): top edge, right, bottom, left.
    const Corner corners[] = {
        {r.topRight(), {1, 0}, {0, 1}},
        {r.bottomRight(), {0, 1}, {-1, 0}},
        {r.bottomLeft(), {-1, 0}, {0, -1}},
        {r.topLeft(), {0, -1}, {1, 0}},
    };
    // This is where the last corner, top left, ends, so closing the path adds no visible edge.
    path.moveTo(r.left() + kReach * radius, r.top());
    for (const Corner& k : corners) {
        path.lineTo(at(k, kStart, radius));
        for (const Segment& s : kCurves) {
            // A row whose first control point equals its end stands for a straight line. The exact
            // comparison works because such rows repeat the same literals.
            if (s.c1.u == s.end.u && s.c1.v == s.end.v)
                path.lineTo(at(k, s.end, radius));
            else
                path.cubicTo(at(k, s.c1, radius), at(k, s.c2, radius), at(k, s.end, radius));
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    // Normalized first, so that a negative width or height cannot give a negative radius.
    const QRectF r = rect.normalized();
    return continuousRect(r, std::min(r.width(), r.height()) / 2);
}

QPainterPath circle(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

void fill(QPainter& painter, const QPainterPath& path, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, colour);
    painter.restore();
}

namespace {

void strokePath(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // drawPath also fills with the current brush, which would cover the inside of the border.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width));
    painter.drawPath(path);
    painter.restore();
}

} // namespace

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width) {
    // The pen is centred on the path: inset by half the width so the whole line lies inside.
    const qreal h = width / 2;
    // The radius shrinks with the inset to keep both curves concentric: radius 10 and width 2 give
    // a path of radius 9.
    strokePath(painter, continuousRect(rect.adjusted(h, h, -h, -h), std::max<qreal>(0, radius - h)), colour,
               width);
}

void strokeCapsuleInside(QPainter& painter, const QRectF& rect, const QColor& colour, qreal width) {
    const qreal h = width / 2;
    strokePath(painter, capsule(rect.adjusted(h, h, -h, -h)), colour, width);
}

void strokeCircleInside(QPainter& painter, const QRectF& rect, const QColor& colour, qreal width) {
    const qreal h = width / 2;
    strokePath(painter, circle(rect.adjusted(h, h, -h, -h)), colour, width);
}

} // namespace Shapes
