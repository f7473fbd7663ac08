#include "style/Shadow.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

void blurAlpha(QImage& image, int box) {
    if (box < 1)
        return;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        for (int j = 0; j < m; ++j) {
            auto at = [&](int i) -> uchar& {
                const int x = horizontal ? i : j, y = horizontal ? j : i;
                return reinterpret_cast<uchar*>(image.scanLine(y))[x * 4 + 3];
            };
            for (int i = 0; i < n; ++i)
                line[i] = at(i);
            int sum = 0;
            for (int i = -box; i <= box; ++i)
                sum += line[std::clamp(i, 0, n - 1)];
            for (int i = 0; i < n; ++i) {
                at(i) = uchar(sum / (2 * box + 1));
                sum += line[std::min(i + box + 1, n - 1)] - line[std::max(i - box, 0)];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

QImage tintedBlur(const QImage& mask, int box, const QColor& colour) {
    QImage blurred = mask;
    blurAlpha(blurred, box);
    QImage tinted(blurred.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter p(&tinted);
    p.drawImage(0, 0, blurred);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tinted.rect(), colour);
    return tinted;
}

void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, double blur,
                 QPointF offset) {
    if (colour.alpha() == 0)
        return;
    if (!(blur > 0)) {
        painter.fillPath(path.translated(offset), colour);
        return;
    }
    const QRectF bounds = path.boundingRect();
    const int pad = int(std::ceil(blur)) + 2;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size((bounds.size() + QSizeF(2 * pad, 2 * pad)).toSize() * dpr + QSize(1, 1));
    if (size.isEmpty())
        return;
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(pad - bounds.left(), pad - bounds.top());
        p.fillPath(path, Qt::black);
    }
    // A blur radius is roughly twice the gaussian's deviation.
    const int radius = int(std::round(blur * dpr));
    QImage image = tintedBlur(mask, radius < 1 ? 0 : std::max(1, radius / 2), colour);
    image.setDevicePixelRatio(dpr);
    painter.drawImage(bounds.topLeft() - QPointF(pad, pad) + offset, image);
}
