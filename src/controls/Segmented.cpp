#include "controls/Segmented.h"

#include "controls/Paint.h"
#include "style/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kTrackRadius = 8;
constexpr qreal kThumbRadius = 6;
} // namespace

QFont SWSegmentedBase::font(bool large, bool selected) {
    return Theme::font(large ? 12.5 : 12, selected ? QFont::DemiBold : QFont::Medium);
}

qreal SWSegmentedBase::contentWidth(const Segment& s, bool large, bool selected) {
    return kit::textWidth(font(large, selected), s.title) + (s.dot ? dotGap + dotSize : 0);
}

QList<qreal> SWSegmentedBase::segmentWidths(const QList<qreal>& contents, bool fullWidth, qreal offered) {
    QList<qreal> widths;
    const qsizetype n = contents.size();
    if (n == 0)
        return widths;
    if (fullWidth) {
        const qreal share = std::max<qreal>(0, (offered - 2 * trackPadding - gap * (n - 1)) / n);
        for (qsizetype i = 0; i < n; ++i)
            widths << share;
        return widths;
    }
    for (qreal c : contents)
        widths << c + 2 * segmentPadding;
    return widths;
}

SWSegmentedBase::SWSegmentedBase(QList<Segment> segments, bool fullWidth, bool large, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)), fullWidth_(fullWidth), large_(large), glide_(this) {
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QList<qreal> SWSegmentedBase::contentWidths() const {
    const int selected = selectedIndex();
    QList<qreal> out;
    for (int i = 0; i < segments_.size(); ++i)
        out << contentWidth(segments_[i], large_, i == selected);
    return out;
}

QSize SWSegmentedBase::sizeHint() const {
    const QList<qreal> widths = segmentWidths(contentWidths(), false, 0);
    qreal w = 2 * trackPadding + gap * std::max<qsizetype>(0, widths.size() - 1);
    for (qreal x : widths)
        w += x;
    return QSize(int(std::ceil(w)), int(segmentHeight(large_) + 2 * trackPadding));
}

QSize SWSegmentedBase::minimumSizeHint() const {
    return fullWidth_ ? QSize(0, sizeHint().height()) : sizeHint();
}

QList<QRectF> SWSegmentedBase::segmentRects() const {
    const qreal offered = fullWidth_ ? width() : sizeHint().width();
    const QList<qreal> widths = segmentWidths(contentWidths(), fullWidth_, offered);
    // A control kept at its ideal width sits in the middle of whatever it was given.
    qreal total = 2 * trackPadding + gap * std::max<qsizetype>(0, widths.size() - 1);
    for (qreal x : widths)
        total += x;
    qreal x = (width() - total) / 2 + trackPadding;
    const qreal h = segmentHeight(large_);
    const qreal top = (height() - h) / 2;
    QList<QRectF> rects;
    for (qreal w : widths) {
        rects << QRectF(x, top, w, h);
        x += w + gap;
    }
    return rects;
}

QRectF SWSegmentedBase::thumbRect() const {
    const int selected = selectedIndex();
    if (selected < 0)
        return {};
    const QRectF target = segmentRects().value(selected);
    if (!glide_.running() || glideFrom_.isEmpty())
        return target;
    return kit::mix(glideFrom_, target, glide_.progress());
}

void SWSegmentedBase::clickSegment(int index) {
    if (index < 0 || index >= segments_.size())
        return;
    const QRectF from = thumbRect();
    const int before = selectedIndex();
    choose(index);
    if (selectedIndex() != before && !from.isEmpty()) {
        glideFrom_ = from;
        glide_.start(animation, Tween::Curve::easeOut);
    }
    updateGeometry();
    update();
}

void SWSegmentedBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        press_.press(segmentRects(), e->position());
}

void SWSegmentedBase::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (const int i = press_.release(segmentRects(), e->position()); i >= 0)
        clickSegment(i);
}

void SWSegmentedBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QList<QRectF> rects = segmentRects();
    if (rects.isEmpty())
        return;
    const QRectF track = QRectF(rects.first().topLeft(), rects.last().bottomRight())
                             .adjusted(-trackPadding, -trackPadding, trackPadding, trackPadding);
    kit::fill(p, kit::roundedRect(track, kTrackRadius), Theme::field());

    const QRectF thumb = thumbRect();
    if (!thumb.isEmpty()) {
        const QPainterPath shape = kit::roundedRect(thumb, kThumbRadius);
        kit::shadow(p, shape, Theme::withOpacity(Theme::shadow(), 0.14), 1, 0, 1);
        kit::fill(p, shape, Qt::white);
        kit::strokeInside(p, thumb, kThumbRadius, 0.5, kit::black(0.06));
    }

    const int selected = selectedIndex();
    for (int i = 0; i < rects.size(); ++i) {
        const bool on = i == selected;
        const Segment& s = segments_[i];
        const QFont f = font(large_, on);
        const qreal content = contentWidth(s, large_, on);
        const QRectF r = rects[i];
        const qreal textW = kit::textWidth(f, s.title);
        const qreal left = r.left() + std::max<qreal>(0, (r.width() - content) / 2);
        p.setFont(f);
        p.setPen(on ? Theme::text() : Theme::text2());
        const QRectF textRect(left, r.top(), std::min(textW, r.width()), r.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(s.title, Qt::ElideRight, int(std::ceil(textRect.width()))));
        if (s.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::accent());
            p.drawEllipse(QRectF(textRect.right() + dotGap, r.center().y() - dotSize / 2, dotSize, dotSize));
        }
    }
}
