#include "controls/Paint.h"

#include "core/Text.h"
#include "style/Shadow.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace kit {
namespace {

// The continuous corner: the curve starts 1.52866 × r from the corner and blends into
// the edge without the kink of a circular arc.
constexpr qreal kSpan = 1.52866;

void corner(QPainterPath& path, QPointF c, QPointF ax, QPointF ay, qreal r) {
    // c: the corner point; ax: unit vector from the corner along the edge we arrive on,
    // ay: along the edge we leave on.
    auto at = [&](qreal u, qreal v) { return c + ax * (u * r) + ay * (v * r); };
    path.lineTo(at(kSpan, 0));
    path.cubicTo(at(1.08849, 0), at(0.86840, 0), at(0.63149, 0.07491));
    path.cubicTo(at(0.37282, 0.16906), at(0.16906, 0.37282), at(0.07491, 0.63149));
    path.cubicTo(at(0, 0.86840), at(0, 1.08849), at(0, kSpan));
}

} // namespace

QPainterPath roundedRect(const QRectF& r, qreal radius) {
    QPainterPath path;
    if (r.isEmpty())
        return path;
    const qreal half = std::min(r.width(), r.height()) / 2;
    radius = std::max<qreal>(0, radius);
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    if (radius * kSpan > half) {
        const qreal rr = std::min(radius, half);
        path.addRoundedRect(r, rr, rr);
        return path;
    }
    const QPointF right(1, 0), left(-1, 0), down(0, 1), up(0, -1);
    path.moveTo(r.left() + radius * kSpan, r.top());
    corner(path, r.topRight(), left, down, radius);
    corner(path, r.bottomRight(), up, left, radius);
    corner(path, r.bottomLeft(), right, up, radius);
    corner(path, r.topLeft(), down, right, radius);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& r) {
    QPainterPath path;
    const qreal rr = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, rr, rr);
    return path;
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
    const auto lerp = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                            float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

QRectF mix(const QRectF& a, const QRectF& b, qreal t) {
    const auto lerp = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return {lerp(a.x(), b.x()), lerp(a.y(), b.y()), lerp(a.width(), b.width()), lerp(a.height(), b.height())};
}

void fill(QPainter& p, const QPainterPath& path, const QColor& color) {
    if (color.alpha() == 0)
        return;
    p.fillPath(path, color);
}

namespace {
// A line `width` wide along the inside of an outline: the ring between the outline of `rect`
// and the same outline `width` in. Filled rather than stroked: the raster engine hands every
// stroke to its thread pool, which for these thin lines costs more than drawing them, and
// animated views draw many of them on every frame.
template <class Outline>
void strokeInsideOf(QPainter& p, const QRectF& rect, qreal width, const QColor& color, Outline outline) {
    if (color.alpha() == 0 || width <= 0 || rect.isEmpty())
        return;
    QPainterPath ring = outline(rect, 0);
    const QRectF inner = rect.adjusted(width, width, -width, -width);
    if (!inner.isEmpty()) {
        ring.addPath(outline(inner, width));
        ring.setFillRule(Qt::OddEvenFill);
    }
    p.fillPath(ring, color);
}
} // namespace

void strokeInside(QPainter& p, const QRectF& rect, qreal radius, qreal width, const QColor& color) {
    strokeInsideOf(p, rect, width, color, [radius](const QRectF& r, qreal inset) {
        return roundedRect(r, std::max<qreal>(0, radius - inset));
    });
}

void strokeInsideCapsule(QPainter& p, const QRectF& rect, qreal width, const QColor& color) {
    strokeInsideOf(p, rect, width, color, [](const QRectF& r, qreal) { return capsule(r); });
}

void shadow(QPainter& p, const QPainterPath& path, const QColor& color, qreal blur, qreal dx, qreal dy) {
    paintShadow(p, path, color, blur, QPointF(dx, dy));
}

QColor black(qreal opacity) {
    return Theme::withOpacity(QColor(0, 0, 0), opacity);
}
QColor white(qreal opacity) {
    return Theme::withOpacity(QColor(255, 255, 255), opacity);
}

namespace {

// A label measured in a font, cut to a width or not (-1); laid out on a device of a
// resolution (a font does not tell its resolution apart) in a direction, or neither (0).
struct Measured {
    QFont font;
    QString text;
    qreal width = -1;
    int dpi = 0;
    int direction = 0;
    bool operator==(const Measured&) const = default;
};

size_t qHash(const Measured& m, size_t seed = 0) {
    return qHashMulti(seed, m.font, m.text, m.width, m.dpi, m.direction);
}

// Views measure the same few labels on every frame they lay out or paint, and each measure
// shapes the text again: the answers are kept (per thread, a few hundred at most).
template <class T, class Measure>
T remembered(QHash<Measured, T>& kept, Measured key, Measure measure, qsizetype most = 512) {
    if (const auto it = kept.constFind(key); it != kept.constEnd())
        return *it;
    if (kept.size() >= most)
        kept.clear();
    T value = measure();
    kept.insert(std::move(key), value);
    return value;
}

} // namespace

qreal textWidth(const QFont& font, const QString& text) {
    return std::ceil(advance(font, text));
}

qreal advance(const QFont& font, const QString& text) {
    thread_local QHash<Measured, qreal> widths;
    return remembered(widths, Measured{font, text},
                      [&] { return QFontMetricsF(font).horizontalAdvance(text); });
}

QString elided(const QFont& font, const QString& text, qreal width) {
    thread_local QHash<Measured, QString> cut;
    return remembered(cut, Measured{font, text, width},
                      [&] { return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width); });
}

namespace {

// One line of `text` laid out in the painter's font and direction as QPainter::drawText lays
// it out, kept: a label painted again is not shaped again. Layouts are heavier than measures,
// fewer are kept.
std::shared_ptr<const QTextLayout> laidOut(const QPainter& p, const QString& text) {
    thread_local QHash<Measured, std::shared_ptr<const QTextLayout>> kept;
    const QFont& font = p.font(); // the painter's: at its device's resolution
    const Qt::LayoutDirection direction = p.layoutDirection();
    return remembered(
        kept, Measured{font, text, -1, p.device() ? p.device()->logicalDpiY() : 0, int(direction) + 1},
        [&] {
            auto layout = std::make_shared<QTextLayout>(text, font);
            QTextOption option;
            option.setTextDirection(direction);
            option.setAlignment(Qt::AlignLeft);
            layout->setTextOption(option);
            layout->setCacheEnabled(true);
            layout->beginLayout();
            QTextLine line = layout->createLine();
            line.setLineWidth(0x01000000);
            line.setPosition(QPointF(0, 0));
            layout->endLayout();
            return std::shared_ptr<const QTextLayout>(std::move(layout));
        },
        128);
}

// Whether the painter would draw `text` as one plain line from its left: no line breaks or
// tabs to turn into spaces, no decorations, nothing read right to left.
bool plainLine(const QPainter& p, const QString& text) {
    const QFont& font = p.font();
    if (text.isEmpty() || p.layoutDirection() == Qt::RightToLeft || text.isRightToLeft() ||
        font.underline() || font.overline() || font.strikeOut())
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x9c) || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

} // namespace

void drawText(QPainter& p, const QPointF& baseline, const QString& text) {
    if (!plainLine(p, text)) {
        p.drawText(baseline, text);
        return;
    }
    const auto layout = laidOut(p, text);
    const QTextLine line = layout->lineAt(0);
    line.draw(&p, baseline - QPointF(0, line.ascent()));
}

void drawText(QPainter& p, const QRectF& rect, int flags, const QString& text) {
    constexpr int handled =
        Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    if ((flags & ~handled) || !(flags & Qt::TextSingleLine) || text.endsWith(u' ') || !plainLine(p, text)) {
        p.drawText(rect, flags, text);
        return;
    }
    const auto layout = laidOut(p, text);
    const QTextLine line = layout->lineAt(0);
    // Placed as QPainter places a single line: centred on its unrounded height, and cut to the
    // rectangle when it does not fit in it.
    const qreal height = line.ascent() + line.descent(), width = line.naturalTextWidth();
    const qreal y = flags & Qt::AlignVCenter ? (rect.height() - height) / 2 : 0;
    const bool centred = flags & Qt::AlignHCenter;
    const QRectF bounds(rect.x() + (centred ? (rect.width() - width) / 2 : 0), rect.y() + y, width, height);
    const bool clip = !(flags & Qt::TextDontClip) && !rect.contains(bounds);
    if (clip) {
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
    }
    const qreal x = centred ? (rect.width() - line.horizontalAdvance()) / 2 : 0;
    line.draw(&p, QPointF(rect.x() + x, rect.y() + y));
    if (clip)
        p.restore();
}

qreal lineHeight(const QFont& font) {
    const QFontMetricsF fm(font);
    return std::ceil(fm.ascent() + fm.descent());
}

namespace {
template <class Each>
qreal layOut(const QFont& font, const QString& text, qreal width, qreal spacing, Each each) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(1, width));
        if (!first)
            y += spacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    layout.endLayout();
    each(layout);
    return std::ceil(y);
}
} // namespace

qreal wrappedHeight(const QFont& font, const QString& text, qreal width, qreal spacing) {
    return layOut(font, text, width, spacing, [](QTextLayout&) {});
}

QString elideToLines(const QFont& font, const QString& text, qreal width, int maxLines) {
    QList<qsizetype> starts;
    layOut(font, text, width, 0, [&](QTextLayout& layout) {
        for (int i = 0; i < layout.lineCount(); ++i)
            starts.append(layout.lineAt(i).textStart());
    });
    if (maxLines < 1 || starts.size() <= maxLines)
        return text;
    // The lines before the last one stay whole; the last takes what is left, cut at its end.
    const qsizetype last = starts[maxLines - 1];
    QString rest = oneLine(text.mid(last));
    rest = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, std::max<qreal>(1, width));
    return text.left(last) + rest;
}

void drawWrapped(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color, const QString& text,
                 qreal spacing) {
    p.save();
    p.setPen(color);
    layOut(font, text, rect.width(), spacing, [&](QTextLayout& layout) { layout.draw(&p, rect.topLeft()); });
    p.restore();
}

} // namespace kit
