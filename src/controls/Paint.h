#pragma once
#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;
class QFont;

// Drawing helpers shared by the kit's controls: continuous-corner shapes, borders drawn
// inside their outline, soft drop shadows and text measured for layout.
namespace kit {

// A rounded rectangle with continuous (smooth) corners. Radii too large for the smooth
// curve, capsules among them, fall back to circular corners.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// Fills `path` in `color`.
void fill(QPainter& p, const QPainterPath& path, const QColor& color);
// A border of `width` drawn inside the rounded rectangle's outline.
void strokeInside(QPainter& p, const QRectF& rect, qreal radius, qreal width, const QColor& color);
void strokeInsideCapsule(QPainter& p, const QRectF& rect, qreal width, const QColor& color);
// A drop shadow of `path`: the shape moved by (dx, dy), softened over `blur` points.
void shadow(QPainter& p, const QPainterPath& path, const QColor& color, qreal blur, qreal dx, qreal dy);

// The colour and the rectangle `t` of the way from `a` to `b` (0 gives `a`, 1 gives `b`).
QColor mix(const QColor& a, const QColor& b, qreal t);
QRectF mix(const QRectF& a, const QRectF& b, qreal t);

// Black and white at an opacity (the tints views may use beside the palette).
QColor black(qreal opacity);
QColor white(qreal opacity = 1.0);

// Width of one line of text in `font`, rounded up to whole points.
qreal textWidth(const QFont& font, const QString& text);
// The same unrounded: QFontMetricsF(font).horizontalAdvance(text).
qreal advance(const QFont& font, const QString& text);
// QFontMetricsF(font).elidedText(text, Qt::ElideRight, width).
QString elided(const QFont& font, const QString& text, qreal width);
// QPainter::drawText of one line in the painter's font and pen, to the same pixels, from a
// layout kept per font and text.
void drawText(QPainter& p, const QPointF& baseline, const QString& text);
void drawText(QPainter& p, const QRectF& rect, int flags, const QString& text);
// Height of one line of text in `font` (ascent + descent), rounded up.
qreal lineHeight(const QFont& font);
// Height of `text` wrapped to `width`, with `spacing` points added between lines.
qreal wrappedHeight(const QFont& font, const QString& text, qreal width, qreal spacing);
// `text` cut so that, wrapped to `width`, it takes at most `maxLines` lines, the last one
// ending in "…" when something was cut; the text itself when it fits.
QString elideToLines(const QFont& font, const QString& text, qreal width, int maxLines);
// Draws `text` wrapped to the rectangle's width from its top-left corner.
void drawWrapped(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color, const QString& text,
                 qreal spacing);

} // namespace kit
