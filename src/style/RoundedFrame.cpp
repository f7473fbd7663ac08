/*
 * Draws a filled, outlined rounded rectangle from cached corner pictures and plain fills. draw()
 * first checks that the painter's transform puts the frame on whole device pixels and that the
 * four corners fit; if not, it falls back to drawRoundedRect. Otherwise corners() supplies one
 * picture of the fill and one of the outline, and draw() copies their corners and fills the
 * straight parts between them.
 */
#include "style/RoundedFrame.h"

#include <QPainter>
#include <cmath>

namespace {

// How far a corner's curve, its outline and their soft edge reach in from the outline's
// outer edge.
double cornerSide(double radius) {
    return radius + RoundedFrame::penWidth + 1;
}

bool whole(double v) {
    return std::abs(v - std::round(v)) < 1e-6;
}

// The raster engine splits a fill of 96 rows or more across its thread pool, which wakes
// threads for a few microseconds of work each; bands of 64 rows stay on this thread.
void fillBanded(QPainter& p, const QRectF& rect, const QColor& colour, qreal dpr) {
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // Converts 64 device rows to the painter's units: 32 at a ratio of 2. At a ratio of 1, a
    // height of 100 gives bands of 64 and 36.
    const double band = 64 / dpr;
    for (double top = rect.top(); top < rect.bottom(); top += band)
        p.fillRect(QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), colour);
}

} // namespace

const RoundedFrame::Corners& RoundedFrame::corners(double radius, const QColor& fill, const QColor& pen,
                                                   qreal dpr) {
    // Holds a single entry: a change of radius, colour or ratio redraws both pictures, and the
    // returned reference then shows the new ones.
    Corners& c = corners_;
    if (c.radius == radius && c.fill == fill.rgba() && c.pen == pen.rgba() && c.dpr == dpr)
        return c;
    c = Corners{radius, fill.rgba(), pen.rgba(), dpr, {}, {}};
    // Room for two corners and 2 units of straight edge between them. draw() computes the same
    // size as pictureSide, and the two must stay equal.
    const double side = 2 * cornerSide(radius) + 2;
    // The inset mirrors the outset in draw(), so the picture's border falls on the outline's outer
    // edge.
    const QRectF rect = QRectF(0, 0, side, side).adjusted(reach, reach, -reach, -reach);
    const int pixels = int(std::lround(side * dpr));
    for (QImage* picture : {&c.fillPicture, &c.penPicture}) {
        *picture = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        picture->setDevicePixelRatio(dpr);
        picture->fill(Qt::transparent);
        QPainter q(picture);
        q.setRenderHint(QPainter::Antialiasing);
        if (picture == &c.fillPicture) {
            q.setPen(Qt::NoPen);
            q.setBrush(fill);
        } else {
            q.setPen(QPen(pen, penWidth));
            q.setBrush(Qt::NoBrush);
        }
        q.drawRoundedRect(rect, radius, radius);
    }
    return c;
}

void RoundedFrame::draw(QPainter& p, const QRectF& rect, double radius, const QColor& fill,
                        const QColor& pen) {
    const QRectF outer = rect.adjusted(-reach, -reach, reach, reach);
    const double side = cornerSide(radius);
    const QTransform& device = p.deviceTransform();
    const qreal dpr = device.m11();
    const QRectF mapped = device.mapRect(outer);
    // Rotation, uneven scaling, a ratio such as 1.5 or an edge between pixels would resample the
    // pictures and could leave seams between the pieces.
    const bool aligned = device.type() <= QTransform::TxScale && device.m22() == dpr && whole(dpr) &&
                         whole(mapped.left()) && whole(mapped.top()) && whole(mapped.right()) &&
                         whole(mapped.bottom());
    // Below two corner sides, opposite corners would overlap.
    if (!aligned || outer.width() < 2 * side || outer.height() < 2 * side) {
        p.save();
        p.setPen(QPen(pen, penWidth));
        p.setBrush(fill);
        p.drawRoundedRect(rect, radius, radius);
        p.restore();
        return;
    }
    const Corners& c = corners(radius, fill, pen, dpr);
    const double pictureSide = 2 * side + 2;
    // Sources are measured in picture pixels and targets in the painter's units, so only the
    // sources are multiplied by dpr.
    const double s = side * dpr, far = (pictureSide - side) * dpr; // a corner in the pictures' pixels
    auto cornersOf = [&](const QImage& picture) {
        p.drawImage(QRectF(outer.left(), outer.top(), side, side), picture, QRectF(0, 0, s, s));
        p.drawImage(QRectF(outer.right() - side, outer.top(), side, side), picture, QRectF(far, 0, s, s));
        p.drawImage(QRectF(outer.left(), outer.bottom() - side, side, side), picture, QRectF(0, far, s, s));
        p.drawImage(QRectF(outer.right() - side, outer.bottom() - side, side, side), picture,
                    QRectF(far, far, s, s));
    };
    const double left = outer.left() + side, right = outer.right() - side;
    const double top = outer.top() + side, bottom = outer.bottom() - side;
    // The fill first, the outline over it, as drawRoundedRect lays them.
    cornersOf(c.fillPicture);
    // The middle column takes the full height and the two flanks only the stretch between corners.
    // Nothing overlaps, so a translucent fill is not laid twice.
    fillBanded(p, QRectF(QPointF(left, rect.top()), QPointF(right, rect.bottom())), fill, dpr);
    fillBanded(p, QRectF(QPointF(rect.left(), top), QPointF(left, bottom)), fill, dpr);
    fillBanded(p, QRectF(QPointF(right, top), QPointF(rect.right(), bottom)), fill, dpr);
    cornersOf(c.penPicture);
    // The outline's straight edges run along the outer rectangle, one pen width deep, and stop
    // where the corner pictures begin.
    fillBanded(p, QRectF(QPointF(left, outer.top()), QPointF(right, outer.top() + penWidth)), pen, dpr);
    fillBanded(p, QRectF(QPointF(left, outer.bottom() - penWidth), QPointF(right, outer.bottom())), pen, dpr);
    fillBanded(p, QRectF(QPointF(outer.left(), top), QPointF(outer.left() + penWidth, bottom)), pen, dpr);
    fillBanded(p, QRectF(QPointF(outer.right() - penWidth, top), QPointF(outer.right(), bottom)), pen, dpr);
}
