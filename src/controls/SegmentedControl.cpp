/*
 * Lays out, paints and handles the mouse for a row of segments with a sliding thumb, leaving
 * counts, labels and the stored choice to virtual methods. Geometry is worked out afresh on each
 * call: track gives the rectangle, widths splits it, and painting, hit testing and the thumb read
 * segmentRects. A click goes from the release event through clickSegment and moveSelection to
 * choose. A glide is kept as a start rectangle, a start index and a running tween; its end is
 * whatever is selected now.
 */
#include "controls/SegmentedControl.h"

#include "controls/Paint.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

QList<qreal> SegmentedControl::equalWidths(qreal width, int count) {
    QList<qreal> out;
    if (count <= 0)
        return out;
    // For 200 shared by 3 segments: (200 - 4 - 4) / 3 = 64. trackWidth adds the same padding and
    // gaps back and returns 200. A width too small for the padding and gaps gives shares of 0.
    const qreal share = std::max<qreal>(0, (width - 2 * trackPadding - gap * (count - 1)) / count);
    for (int i = 0; i < count; ++i)
        out << share;
    return out;
}

qreal SegmentedControl::trackWidth(const QList<qreal>& widths) {
    qreal w = 2 * trackPadding + gap * std::max<qsizetype>(0, widths.size() - 1);
    for (qreal x : widths)
        w += x;
    return w;
}

QFont SegmentedControl::titleFont(qreal size, bool selected) {
    return Theme::font(size, selected ? QFont::DemiBold : QFont::Medium);
}

QSize SegmentedControl::equalSizeHint(const QStringList& titles, const QFont& font, qreal padX, qreal padY) {
    qreal widest = 0;
    for (const QString& t : titles)
        widest = std::max(widest, kit::textWidth(font, t));
    const QList<qreal> widths(titles.size(), widest + 2 * padX);
    const qreal h = 2 * trackPadding + 2 * padY + kit::lineHeight(font);
    return QSize(int(std::ceil(trackWidth(widths))), int(std::ceil(h)));
}

SegmentedControl::SegmentedControl(Look look, bool stretches, QWidget* parent)
    : QWidget(parent), look_(look), stretches_(stretches), glide_(this) {
    setSizePolicy(stretches ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A stretching control may be squeezed to no width by its layout, but its height is kept.
QSize SegmentedControl::minimumSizeHint() const {
    return stretches_ ? QSize(0, sizeHint().height()) : sizeHint();
}

QRectF SegmentedControl::trackRect() const {
    return track();
}

QList<QRectF> SegmentedControl::segmentRects() const {
    const QRectF t = trackRect();
    const QList<qreal> ws = widths(t.width());
    QList<QRectF> rects;
    qreal x = t.left() + trackPadding;
    const qreal h = t.height() - 2 * trackPadding;
    for (qreal w : ws) {
        rects << QRectF(x, t.top() + trackPadding, w, h);
        x += w + gap;
    }
    return rects;
}

QRectF SegmentedControl::thumbRect() const {
    const int selected = selectedIndex();
    if (selected < 0)
        return {};
    // value() gives an empty rectangle for an index past the last segment instead of reading out
    // of range.
    const QRectF target = segmentRects().value(selected);
    if (!glide_.running() || glideFrom_.isEmpty())
        return target;
    return kit::mix(glideFrom_, target, glide_.progress());
}

void SegmentedControl::moveSelection(const std::function<void()>& change) {
    // Both are read before `change` runs, since afterwards the old place is lost. During a glide
    // this is the thumb's place part-way, so a second click carries on from there without a jump.
    const QRectF from = thumbRect();
    const int before = selectedIndex();
    change();
    if (selectedIndex() != before && !from.isEmpty() && look_.glide > 0) {
        glideFrom_ = from;
        glideFromIndex_ = before;
        glide_.start(look_.glide, Tween::Curve::easeOut);
    }
    // Needed even when nothing glides: the selected title's heavier font can alter the widths, and
    // with them the size hint.
    updateGeometry();
    update();
}

void SegmentedControl::stopGlide() {
    glide_.stop();
    glideFrom_ = {};
    glideFromIndex_ = -1;
}

// The range check guards choose, which in SWSegmented indexes its items directly.
void SegmentedControl::clickSegment(int index) {
    if (index < 0 || index >= segmentCount())
        return;
    moveSelection([this, index] { choose(index); });
}

qreal SegmentedControl::selectedness(int index, int selected) const {
    const bool gliding = look_.labelsFollowThumb && glide_.running() && glideFromIndex_ >= 0 &&
                         glideFromIndex_ < segmentCount() && glideFromIndex_ != selected;
    if (!gliding)
        return index == selected ? 1 : 0;
    // At progress 0.25 the new segment gets 0.25, the one left behind 0.75 and the others 0.
    const qreal t = glide_.progress();
    if (index == selected)
        return t;
    return index == glideFromIndex_ ? 1 - t : 0;
}

void SegmentedControl::paintCentredTitle(QPainter& p, const QRectF& rect, const QString& title, qreal size,
                                         qreal on) {
    // The font weight switches half-way, while the colour below blends all along.
    const QFont f = titleFont(size, on >= 0.5);
    p.setFont(f);
    p.setPen(on <= 0   ? Theme::text2()
             : on >= 1 ? Theme::text()
                       : kit::mix(Theme::text2(), Theme::text(), on));
    p.drawText(rect, Qt::AlignCenter, QFontMetricsF(f).elidedText(title, Qt::ElideRight, rect.width()));
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    const int count = segmentCount();
    if (count == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    kit::fill(p, kit::roundedRect(trackRect(), look_.trackRadius), Theme::field());

    const QRectF thumb = thumbRect();
    if (!thumb.isEmpty()) {
        const QPainterPath shape = kit::roundedRect(thumb, look_.thumbRadius);
        // The shadow goes under the white shape, the border over it, and the labels come last so
        // the thumb can't cover them.
        kit::shadow(p, shape, look_.thumbShadow, 1, 0, look_.shadowDown);
        kit::fill(p, shape, Qt::white);
        if (look_.thumbBorder)
            kit::strokeInside(p, thumb, look_.thumbRadius, 0.5, kit::black(0.06));
    }

    const QList<QRectF> rects = segmentRects();
    const int selected = selectedIndex();
    for (int i = 0; i < rects.size(); ++i)
        paintLabel(p, i, rects[i], selectedness(i, selected));
}

void SegmentedControl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        press_.press(segmentRects(), e->position());
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (const int i = press_.release(segmentRects(), e->position()); i >= 0)
        clickSegment(i);
}
