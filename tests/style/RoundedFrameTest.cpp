#include "style/RoundedFrame.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QColor pen(240, 83, 45);
const QColor fill(240, 83, 45, 23);

// A frame drawn onto a canvas that already holds something, so that how its parts are
// laid over what lies below shows too.
QImage canvas(qreal dpr) {
    QImage image(QSize(220, 260) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRectF(0, 120, 220, 30), QColor(20, 40, 200, 120));
    return image;
}

QImage drawnWhole(const QRectF& rect, double radius, qreal dpr, double opacity) {
    QImage image = canvas(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    p.setPen(QPen(pen, 2));
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
    return image;
}

QImage drawnInParts(RoundedFrame& frame, const QRectF& rect, double radius, qreal dpr, double opacity,
                    QPointF translation = {}) {
    QImage image = canvas(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    p.translate(translation);
    frame.draw(p, rect.translated(-translation), radius, fill, pen);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(
                {largest, std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                 std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
    }
    return largest;
}

} // namespace

// Drawn from its corners and straight runs, a frame has the pixels a whole drawing gives
// it: at both whole scales, faded, on a painter moved by whole and by half pixels, tall
// enough for the fills to be cut in bands, and too small or off the pixel grid (drawn
// whole then).
TEST(RoundedFrame, DrawsWhatDrawRoundedRectDraws) {
    struct Case {
        const char* name;
        QRectF rect;
        double radius;
        qreal dpr;
        double opacity;
        QPointF translation;
    };
    const Case cases[] = {
        {"small button", QRectF(20, 30, 86, 36), 6, 1, 1, {}},
        {"tall box", QRectF(10, 5, 180, 240), 5, 1, 1, {}},
        {"at twice the scale", QRectF(20.5, 30, 86, 36.5), 6, 2, 1, {}},
        {"tall at twice the scale", QRectF(10, 5, 180, 240), 5, 2, 1, {}},
        {"fading in", QRectF(20, 30, 86, 36), 6, 1, 0.37, {}},
        {"fading at twice the scale", QRectF(20, 100, 150, 120), 6, 2, 0.61, {}},
        {"moved painter", QRectF(20, 30, 86, 36), 6, 1, 1, QPointF(-7, 13)},
        {"moved by half a pixel", QRectF(20, 30, 86, 36), 6, 1, 1, QPointF(0.5, 0)},
        {"off the pixel grid", QRectF(20.3, 30.6, 86, 36), 6, 1, 1, {}},
        {"too small for straight runs", QRectF(40, 40, 12, 10), 6, 1, 1, {}},
        {"off the grid at a fractional scale", QRectF(20, 30, 86, 36), 6, 1.5, 1, {}},
    };
    RoundedFrame frame; // one for all: its kept corners follow scale and radius
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage whole = drawnWhole(c.rect, c.radius, c.dpr, c.opacity);
        const QImage parts = drawnInParts(frame, c.rect, c.radius, c.dpr, c.opacity, c.translation);
        EXPECT_LE(largestDifference(whole, parts), 2);
    }
}
