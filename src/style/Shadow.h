#pragma once
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

class QPainter;

// The program's one way of drawing soft shadows: a shape's alpha blurred, then tinted.

// Blurs the image's alpha channel in place: three box passes of half-width `box` pixels
// approach a gaussian whose blur radius is about twice `box`. Nothing happens below 1.
void blurAlpha(QImage& image, int box);

// `mask` with its alpha blurred by `box` (see blurAlpha) and filled with `colour`.
QImage tintedBlur(const QImage& mask, int box, const QColor& colour);

// A soft drop shadow under a path: the path is blurred by `blur` points and drawn in
// `colour`, moved by `offset` (top-down: a positive y falls below the shape). Without blur
// it is the path itself, filled and moved.
//
// Blurring is the expensive part and animated views draw the same few shapes every frame,
// so the blurred pictures are kept, keyed by the shape (wherever it stands), the blur, the
// colour and the device's pixel ratio. The cache is bounded; a shape too large for it is
// blurred every time.
void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, double blur,
                 QPointF offset);

// The blurred picture paintShadow draws for `path` at `devicePixelRatio` (its own ratio set
// to that), and in `topLeft` where it goes in the path's coordinates before the offset.
// Null when there is nothing to draw (no blur, nothing visible, an empty shape).
QImage shadowImage(const QPainterPath& path, const QColor& colour, double blur, qreal devicePixelRatio,
                   QPointF* topLeft = nullptr);

// The same picture for a rounded rectangle of `size` (origin at the top left) and corner
// `radius`. One that is large beside its corners and its blur is pieced together from the
// kept shadow of the smallest such rectangle: the blur leaves its straight middle rows and
// columns alike, so the pieces give the very pixels a blur of the whole would, and a panel
// growing through a motion blurs nothing new on each frame.
QImage roundedShadowImage(QSizeF size, double radius, const QColor& colour, double blur,
                          qreal devicePixelRatio, QPointF* topLeft = nullptr);
// Writes into `room` (ARGB32 premultiplied, at a ratio of 1) the shadow of a rounded
// rectangle of `size` whose top left lies at `at` in it, as paintRoundedShadow draws it
// there on a clear picture, room and all; the whole picture is never made. False, with
// nothing written, where copying cannot give those pixels (a place off the pixel grid, no
// blur): the caller paints it instead. Pixels within `leave` are left as they are: what
// something opaque will cover needs no shadow.
bool writeRoundedShadow(QImage& room, QPointF at, QSizeF size, double radius, const QColor& colour,
                        double blur, const QRect& leave = QRect());
// paintShadow for that rounded rectangle, standing where `rect` does.
void paintRoundedShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& colour,
                        double blur, QPointF offset);

// What the shadow cache holds and how it has been used since the last clear.
struct ShadowCacheUse {
    qint64 bytes = 0;
    int pictures = 0;
    qint64 hits = 0;
    qint64 misses = 0;
};
ShadowCacheUse shadowCacheUse();
// Most bytes of pictures the cache keeps.
inline constexpr qint64 shadowCacheBudget = 8 << 20;
// Drops every kept picture (when the views that drew them are gone).
void clearShadowCache();
