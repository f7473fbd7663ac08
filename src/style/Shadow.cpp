#include "style/Shadow.h"

#include <QCache>
#include <QHash>
#include <QMutex>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// The sum of a box pass divided by its width, rounded down. For the widths a blur uses the
// division is a multiply, exact for every sum a pass makes (at most 255 times the width).
struct ByMultiply {
    explicit ByMultiply(int width)
        : reciprocal(quint32(((quint64(1) << 32) + quint64(width) - 1) / quint64(width))) {}
    uchar operator()(int sum) const { return uchar((quint64(quint32(sum)) * reciprocal) >> 32); }
    quint32 reciprocal;
};
struct ByDivision {
    explicit ByDivision(int width) : width(width) {}
    uchar operator()(int sum) const { return uchar(sum / width); }
    int width;
};

// Three box passes along the rows and down the columns of a plane of `w` by `h` alphas, in
// place; `spare` is a second plane of the same size.
template <class Divide> void blurPlane(uchar* plane, uchar* spare, int w, int h, int box) {
    const Divide divide(2 * box + 1);
    uchar* from = plane;
    uchar* to = spare;
    // Along each row: a running sum over the box, the row's ends repeated past them.
    std::vector<int> line(size_t(w) + 2 * size_t(box) + 1);
    auto across = [&] {
        for (int y = 0; y < h; ++y) {
            const uchar* in = from + size_t(y) * size_t(w);
            uchar* out = to + size_t(y) * size_t(w);
            for (size_t k = 0; k < line.size(); ++k)
                line[k] = in[std::clamp(int(k) - box, 0, w - 1)];
            int sum = 0;
            for (int k = 0; k <= 2 * box; ++k)
                sum += line[size_t(k)];
            for (int x = 0; x < w; ++x) {
                out[x] = divide(sum);
                sum += line[size_t(x + 2 * box + 1)] - line[size_t(x)];
            }
        }
        std::swap(from, to);
    };
    // Down each column the same, all columns a row at a time.
    std::vector<int> sums(static_cast<size_t>(w));
    auto down = [&] {
        auto row = [&](int y) { return from + size_t(std::clamp(y, 0, h - 1)) * size_t(w); };
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = -box; y <= box; ++y) {
            const uchar* in = row(y);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += in[x];
        }
        for (int y = 0; y < h; ++y) {
            uchar* out = to + size_t(y) * size_t(w);
            const uchar* entering = row(y + box + 1);
            const uchar* leaving = row(y - box);
            for (int x = 0; x < w; ++x) {
                out[x] = divide(sums[size_t(x)]);
                sums[size_t(x)] += int(entering[x]) - int(leaving[x]);
            }
        }
        std::swap(from, to);
    };
    for (int k = 0; k < 3; ++k) {
        across();
        down();
    }
    // Six passes, an even number: the last one wrote `plane`.
}

} // namespace

void blurAlpha(QImage& image, int box) {
    if (box < 1)
        return;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    if (w == 0 || h == 0)
        return;
    // The alphas are blurred apart from the pixels, in planes of their own that the passes
    // walk in the order they lie in memory: one detach, and no pixel's other channels on the
    // way.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const size_t size = size_t(w) * size_t(h);
    std::vector<uchar> planes(2 * size);
    for (int y = 0; y < h; ++y) {
        const uchar* a = bits + y * stride + 3;
        uchar* out = planes.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, a += 4)
            out[x] = *a;
    }
    if (2 * box + 1 <= 401)
        blurPlane<ByMultiply>(planes.data(), planes.data() + size, w, h, box);
    else
        blurPlane<ByDivision>(planes.data(), planes.data() + size, w, h, box);
    for (int y = 0; y < h; ++y) {
        uchar* a = bits + y * stride + 3;
        const uchar* in = planes.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, a += 4)
            *a = in[x];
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

namespace {

// A shape as the cache tells shapes apart: its elements relative to its bounds' top left,
// in 1/256 of a point (finer than any pixel the blur could show), and how it fills.
struct ShadowKey {
    std::vector<qint32> shape;
    QRgba64 colour;
    qint32 blur = 0; // in 1/256 of a point
    qint32 dpr = 0;  // in 1/256
    bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& k, size_t seed = 0) {
    return qHashMulti(seed, qHashRange(k.shape.begin(), k.shape.end()), quint64(k.colour), k.blur, k.dpr);
}

qint32 fixed(qreal v) {
    return qint32(std::lround(v * 256));
}

ShadowKey keyOf(const QPainterPath& path, const QRectF& bounds, const QColor& colour, double blur,
                qreal dpr) {
    ShadowKey key;
    key.shape.reserve(size_t(path.elementCount()) * 3 + 1);
    key.shape.push_back(path.fillRule());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        key.shape.push_back(e.type);
        key.shape.push_back(fixed(e.x - bounds.left()));
        key.shape.push_back(fixed(e.y - bounds.top()));
    }
    key.colour = colour.rgba64();
    key.blur = fixed(blur);
    key.dpr = fixed(dpr);
    return key;
}

struct Cache {
    QMutex lock;
    QCache<ShadowKey, QImage> pictures{int(shadowCacheBudget / 1024)}; // cost in kB
    qint64 hits = 0, misses = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

int costOf(const QImage& image) {
    return int(std::max<qint64>(1, (image.sizeInBytes() + 1023) / 1024));
}

QImage blurred(const QPainterPath& path, const QRectF& bounds, int pad, const QColor& colour, double blur,
               qreal dpr) {
    const QSize size((bounds.size() + QSizeF(2 * pad, 2 * pad)).toSize() * dpr + QSize(1, 1));
    if (size.isEmpty())
        return {};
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
    return image;
}

// The kept picture for `key`, or the one `make` gives, kept from now on.
template <class Make> QImage keptOr(ShadowKey key, Make make) {
    Cache& c = cache();
    {
        QMutexLocker hold(&c.lock);
        if (const QImage* kept = c.pictures.object(key)) {
            ++c.hits;
            return *kept;
        }
        ++c.misses;
    }
    // Blurred outside the lock: another thread drawing a different shadow need not wait.
    const QImage image = make();
    if (!image.isNull()) {
        const int cost = costOf(image);
        QMutexLocker hold(&c.lock);
        if (cost <= c.pictures.maxCost())
            c.pictures.insert(std::move(key), new QImage(image), cost);
    }
    return image;
}

// The path of a rounded rectangle as every caller draws it.
QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

// shadowImage() of roundedPath() of a rectangle of `size` at the origin. A panel asks for
// one on every frame of a motion: it is told apart by its size and radius, and its path is
// made only to be blurred.
QImage roundedPicture(QSizeF size, double radius, const QColor& colour, double blur, qreal dpr,
                      QPointF* topLeft) {
    if (colour.alpha() == 0 || !(blur > 0) || size.isEmpty())
        return {};
    const int pad = int(std::ceil(blur)) + 2;
    if (topLeft)
        *topLeft = -QPointF(pad, pad); // the path's bounds are the rectangle's
    ShadowKey key;
    key.shape = {-1, fixed(size.width()), fixed(size.height()),
                 fixed(std::min({radius, size.width() / 2, size.height() / 2}))};
    key.colour = colour.rgba64();
    key.blur = fixed(blur);
    key.dpr = fixed(dpr);
    return keptOr(std::move(key), [&] {
        const QRectF rect(QPointF(0, 0), size);
        return blurred(roundedPath(rect, radius), rect, pad, colour, blur, dpr);
    });
}

} // namespace

QImage shadowImage(const QPainterPath& path, const QColor& colour, double blur, qreal dpr, QPointF* topLeft) {
    if (colour.alpha() == 0 || !(blur > 0) || path.isEmpty())
        return {};
    const QRectF bounds = path.boundingRect();
    const int pad = int(std::ceil(blur)) + 2;
    if (topLeft)
        *topLeft = bounds.topLeft() - QPointF(pad, pad);
    // The shape is drawn from its own origin so the picture depends on nothing but the key.
    return keptOr(keyOf(path, bounds, colour, blur, dpr), [&] {
        return blurred(path.translated(-bounds.topLeft()), QRectF(QPointF(0, 0), bounds.size()), pad, colour,
                       blur, dpr);
    });
}

void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, double blur,
                 QPointF offset) {
    if (colour.alpha() == 0)
        return;
    if (!(blur > 0)) {
        painter.fillPath(path.translated(offset), colour);
        return;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPointF topLeft;
    const QImage image = shadowImage(path, colour, blur, dpr, &topLeft);
    if (!image.isNull())
        painter.drawImage(topLeft + offset, image);
}

namespace {

// How the shadow of a rounded rectangle is had from a smaller picture: along each axis
// pieced, the picture's line at `middle` stands for `extra` more lines of its own.
struct Pieced {
    QImage small;
    QPointF topLeft; // where the picture goes, in the rectangle's coordinates
    int middleX = -1, extraX = 0, middleY = -1, extraY = 0;
    QSize size() const { return small.size() + QSize(extraX, extraY); }
};

// The picture, or its pieces, for a rounded rectangle of `size` (see roundedShadowImage).
std::optional<Pieced> piecesOf(QSizeF size, double radius, const QColor& colour, double blur, qreal dpr) {
    // The blur's reach on each side (three box passes), and the smallest rectangle whose
    // middle lines it leaves alike: corners, reach and a line to spare on either side.
    const int radiusPixels = int(std::round(blur * dpr));
    const int box = radiusPixels < 1 ? 0 : std::max(1, radiusPixels / 2);
    const int corner = int(std::ceil(std::max(0.0, radius))) + 3 * box + 2;
    const int smallest = 2 * corner + 1;
    const bool whole =
        dpr == 1 && size.width() == std::floor(size.width()) && size.height() == std::floor(size.height());
    // Each axis long enough is pieced on its own: the blur leaves the middle lines along it
    // alike however short the other axis is (a pill, a card still in its first band).
    const bool wide = size.width() > smallest, tall = size.height() > smallest;
    Pieced p;
    if (!whole || (!wide && !tall) || radius > size.width() / 2 || radius > size.height() / 2) {
        p.small = roundedPicture(size, radius, colour, blur, dpr, &p.topLeft);
    } else {
        const QSizeF smallSize(wide ? smallest : size.width(), tall ? smallest : size.height());
        p.small = roundedPicture(smallSize, radius, colour, blur, dpr, &p.topLeft);
        // The small picture's middle lines: its rectangle's middle, past the padding.
        if (wide) {
            p.middleX = int(-p.topLeft.x()) + corner;
            p.extraX = int(size.width()) - smallest;
        }
        if (tall) {
            p.middleY = int(-p.topLeft.y()) + corner;
            p.extraY = int(size.height()) - smallest;
        }
    }
    if (p.small.isNull())
        return std::nullopt;
    if (p.small.format() != QImage::Format_ARGB32_Premultiplied)
        p.small.convertTo(QImage::Format_ARGB32_Premultiplied);
    return p;
}

// Writes into `out` the part of the whole picture `p` stands for whose top left lies at
// `from` in it; what lies past the picture's edges is left clear. Pixels of `out` within
// `leave` are not written.
void writePieces(const Pieced& p, QImage& out, QPoint from, const QRect& leave = QRect()) {
    const QImage& small = p.small;
    const int have = small.width(), length = have + p.extraX, height = small.height() + p.extraY;
    // The small picture's column or row standing for the whole picture's line `i`.
    auto source = [](int i, int middle, int extra) {
        return middle < 0 || i <= middle ? i : i <= middle + extra ? middle : i - extra;
    };
    const int outWidth = out.width();
    // Columns [x0, x1) of a row of `out`, from the small picture's row `in` (none: clear).
    auto columns = [&](quint32* o, const quint32* in, int x0, int x1) {
        if (!in) {
            std::fill(o + x0, o + x1, 0u);
            return;
        }
        // The whole picture's columns that fall within, and where they start in it.
        const int first = std::clamp(-from.x(), x0, x1), last = std::clamp(length - from.x(), first, x1);
        std::fill(o + x0, o + first, 0u);
        std::fill(o + last, o + x1, 0u);
        // The columns before the middle line, the middle repeated, the rest: each a run.
        int x = first;
        while (x < last) {
            const int px = x + from.x();
            if (p.middleX < 0 || px < p.middleX) {
                const int end = p.middleX < 0 ? last : std::min(last, p.middleX - from.x());
                std::copy(in + px, in + px + (end - x), o + x);
                x = end;
            } else if (px <= p.middleX + p.extraX) {
                const int end = std::min(last, p.middleX + p.extraX + 1 - from.x());
                std::fill(o + x, o + end, in[p.middleX]);
                x = end;
            } else {
                std::copy(in + px - p.extraX, in + px - p.extraX + (last - x), o + x);
                x = last;
            }
        }
    };
    for (int y = 0; y < out.height(); ++y) {
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        const int py = y + from.y();
        const auto* in =
            py < 0 || py >= height
                ? nullptr
                : reinterpret_cast<const quint32*>(small.constScanLine(source(py, p.middleY, p.extraY)));
        if (y < leave.top() || y > leave.bottom()) {
            columns(o, in, 0, outWidth);
        } else {
            columns(o, in, 0, std::clamp(leave.left(), 0, outWidth));
            columns(o, in, std::clamp(leave.right() + 1, 0, outWidth), outWidth);
        }
    }
}

} // namespace

QImage roundedShadowImage(QSizeF size, double radius, const QColor& colour, double blur, qreal dpr,
                          QPointF* topLeft) {
    const std::optional<Pieced> p = piecesOf(size, radius, colour, blur, dpr);
    if (!p)
        return {};
    if (topLeft)
        *topLeft = p->topLeft;
    if (p->middleX < 0 && p->middleY < 0)
        return p->small;
    QImage out(p->size(), QImage::Format_ARGB32_Premultiplied);
    writePieces(*p, out, QPoint(0, 0));
    out.setDevicePixelRatio(dpr);
    return out;
}

bool writeRoundedShadow(QImage& room, QPointF at, QSizeF size, double radius, const QColor& colour,
                        double blur, const QRect& leave) {
    if (room.format() != QImage::Format_ARGB32_Premultiplied || room.devicePixelRatio() != 1)
        return false;
    if (colour.alpha() != 0 && !(blur > 0))
        return false; // an unblurred fill: painted
    const std::optional<Pieced> p =
        colour.alpha() == 0 ? std::nullopt : piecesOf(size, radius, colour, blur, 1);
    if (!p) {
        room.fill(Qt::transparent);
        return true;
    }
    const QPointF place = at + p->topLeft;
    if (place != place.toPoint())
        return false;
    writePieces(*p, room, -place.toPoint(), leave);
    return true;
}

void paintRoundedShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& colour,
                        double blur, QPointF offset) {
    if (colour.alpha() == 0)
        return;
    if (!(blur > 0)) {
        painter.fillPath(roundedPath(rect, radius).translated(offset), colour);
        return;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPointF topLeft;
    const QImage image = roundedShadowImage(rect.size(), radius, colour, blur, dpr, &topLeft);
    if (!image.isNull())
        painter.drawImage(rect.topLeft() + topLeft + offset, image);
}

ShadowCacheUse shadowCacheUse() {
    Cache& c = cache();
    QMutexLocker hold(&c.lock);
    ShadowCacheUse use;
    for (const ShadowKey& key : c.pictures.keys()) {
        use.bytes += c.pictures.object(key)->sizeInBytes();
        ++use.pictures;
    }
    use.hits = c.hits;
    use.misses = c.misses;
    return use;
}

void clearShadowCache() {
    Cache& c = cache();
    QMutexLocker hold(&c.lock);
    c.pictures.clear();
    c.hits = c.misses = 0;
}
