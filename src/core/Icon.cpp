/*
 * Paints the speech-bubble icon in two forms, a black glyph with the marks cut out and a coloured
 * tile with shadows, and saves the tile as a set of PNG files. Both pictures set a painter
 * transform from the 1024-unit space to their own size, then draw the same bubble and marks
 * through it. Of the transform calls, the last one made is the first to act on a point. Shadows
 * leave that scheme: their blur and offset are applied in device pixels.
 */
#include "core/Icon.h"

#include "core/Failures.h"
#include "style/Shadow.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <cerrno>
#include <cmath>

namespace AppIcon {

namespace {

QColor fromFractions(double r, double g, double b, double a) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Falls back to DejaVu Sans when Inter is not installed. The rounded size is held at 1 or more
// because Qt refuses a pixel size of 0.
QFont marksFont(double size) {
    QFont font(QStringLiteral("Inter"));
    if (!QFontDatabase::families().contains(QStringLiteral("Inter")))
        font = QFont(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Black);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Extra spacing after each character, as a kern would add it.
void applyKern(QFont& font, double size) {
    // Negative, so the characters close up: at size 300 each advance shrinks by 9.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.03 * size);
}

// Draws a shadow of `shape` (given in the painter's current coordinates) the way a
// platform shadow does: blur and offset in device pixels, independent of the transform.
void drawShadow(QPainter& p, const QPainterPath& shape, const QColor& colour, double blurRadius,
                QPointF offsetDown) {
    const QTransform t = p.worldTransform();
    const QRect device = p.device() ? QRect(0, 0, p.device()->width(), p.device()->height()) : QRect();
    if (device.isEmpty())
        return;
    QImage mask(device.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the mask is read for blurring.
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.setTransform(t);
        m.fillPath(shape, Qt::black);
    }
    // A platform blur radius spreads about twice a Gaussian's sigma; three box passes of
    // radius r give sigma ~ r.
    const QImage tinted = tintedBlur(mask, int(std::lround(blurRadius / 2.0)), colour);
    p.save();
    // The mask was drawn through the transform already; leaving it set would apply it twice, and
    // would turn and scale the offset too.
    p.resetTransform();
    p.drawImage(offsetDown, tinted);
    p.restore();
}

} // namespace

// One closed outline, run anticlockwise from the top centre: the body spans x 180 to 844 and y 210
// to 752, and the straight lines form the tail at the lower left.
QPainterPath bubble() {
    QPainterPath p;
    p.moveTo(512, 210);
    p.cubicTo(320, 210, 180, 330, 180, 482);
    p.cubicTo(180, 568, 224, 644, 296, 694);
    p.lineTo(266, 812);
    p.cubicTo(262, 828, 279, 840, 293, 831);
    p.lineTo(431, 743);
    p.cubicTo(457, 749, 484, 752, 512, 752);
    p.cubicTo(704, 752, 844, 632, 844, 482);
    p.cubicTo(844, 332, 704, 210, 512, 210);
    p.closeSubpath();
    return p;
}

Marks marks(double size) {
    return Marks{QStringLiteral("!?"), size};
}

void slanted(QPainter& painter, const Marks& m, const QColor& colour, QPointF c) {
    QFont font = marksFont(m.size);
    applyKern(font, m.size);
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(m.text);
    const double h = fm.height();
    painter.save();
    // Shears x by -0.2 y around the centre, so a point 100 above it moves 20 to the right. Passing
    // true combines this with the caller's transform instead of replacing it.
    painter.setTransform(QTransform(1, 0, -0.2, 1, c.x(), c.y()), true);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(-w / 2, -h / 2, w, h), Qt::AlignLeft | Qt::AlignTop, m.text);
    painter.restore();
}

QImage menuBar(double scale) {
    const int px = std::max(1, int(std::lround(18 * scale)));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // From here the painter works in points: at scale 2 the bitmap is 36 pixels wide but still
    // measures 18.
    img.setDevicePixelRatio(scale);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(0, 0, 18, 18);
    const double w = r.width();
    p.translate(r.center().x(), r.center().y() + 0.5);
    p.rotate(-8);
    // 680 icon units fill the 18 points, so the 664-unit bubble comes out about 17.6 points wide.
    p.scale(w / 680, w / 680);
    p.translate(-512, -520);
    p.fillPath(bubble(), Qt::black);
    // Erases what is already painted wherever the text falls, so the bubble must be filled first;
    // only the alpha of the colour counts.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    slanted(p, marks(340), Qt::black, QPointF(508, 478));
    p.end();
    return img;
}

std::optional<QImage> image(int px) {
    if (px <= 0)
        return std::nullopt;
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    // A bitmap that cannot be allocated comes back null, and a painter could not draw on it.
    if (img.isNull())
        return std::nullopt;
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(px / 1024.0, px / 1024.0);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(100, 100, 824, 824), 186, 186);
    drawShadow(p, tile, fromFractions(0.3, 0.12, 0.04, 0.28), 22, QPointF(0, 10));
    p.fillPath(tile, QColor(232, 64, 42));
    QLinearGradient gradient(QPointF(512, 100), QPointF(512, 924));
    gradient.setColorAt(0, QColor(255, 122, 61));
    gradient.setColorAt(1, QColor(232, 64, 42));
    p.fillPath(tile, gradient);

    p.save();
    p.translate(512, 512);
    p.rotate(-8);
    p.scale(0.8046875, 0.8046875);
    // Brings the point (512, 500) to the tile's centre, where it is scaled by 824/1024, the tile's
    // share of the canvas, and tilted by 8 degrees.
    p.translate(-512, -500);
    const QPainterPath art = bubble();
    drawShadow(p, art, fromFractions(0.4, 0.1, 0, 0.25), 18, QPointF(0, 8));
    p.fillPath(art, QColor(255, 250, 245));
    slanted(p, marks(300), QColor(43, 36, 32), QPointF(508, 478));
    p.restore();
    p.end();
    return img;
}

void writeIconset(const QString& folder) {
    // EACCES stands in when errno is 0, so the exception never carries "no error".
    if (!QDir().mkpath(folder))
        throw SystemError::posix(errno ? errno : EACCES, QStringLiteral("Can't create %1").arg(folder));
    // Two files can have equal pixel sizes: 16 at scale 2 and 32 at scale 1 are both 32 pixels
    // wide.
    for (int n : {16, 32, 128, 256, 512}) {
        for (int scale : {1, 2}) {
            const auto picture = image(n * scale);
            if (!picture)
                continue;
            const QString name = scale == 1 ? QStringLiteral("icon_%1x%1.png").arg(n)
                                            : QStringLiteral("icon_%1x%1@2x.png").arg(n);
            const QString path = QDir(folder).filePath(name);
            QImageWriter writer(path, "png");
            if (!writer.write(*picture))
                throw Sender::Failure(QStringLiteral("Can't write %1.").arg(path));
        }
    }
}

} // namespace AppIcon
