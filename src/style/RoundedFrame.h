#pragma once
#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

// A rounded rectangle filled with one colour and outlined by a pen of 2 points centred on
// its edge, as QPainter::drawRoundedRect draws it, drawn from pictures of its corners and
// plain rectangles. A highlight or box that moves every frame then costs what its pixels
// cost: no path is rasterised, and no fill is big enough for the raster engine to hand it
// to its thread pool. Where the frame does not lie on whole device pixels (a fractional
// scale), or is too small to have straight runs between its corners, it is drawn whole.
class RoundedFrame {
public:
    static constexpr double penWidth = 2;

    // Draws the frame of `rect` with corners of `radius`; the painter's opacity applies.
    void draw(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& pen);

    // How far beyond `rect` the drawing reaches.
    static constexpr double reach = penWidth / 2;

private:
    struct Corners {
        double radius = -1;
        QRgb fill = 0;
        QRgb pen = 0;
        qreal dpr = 0;
        QImage fillPicture; // the fill alone, and the outline alone, of a frame whose
        QImage penPicture;  // straight runs are 2 points long
    };
    const Corners& corners(double radius, const QColor& fill, const QColor& pen, qreal dpr);

    Corners corners_;
};
