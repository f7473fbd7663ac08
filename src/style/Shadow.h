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
void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, double blur,
                 QPointF offset);
