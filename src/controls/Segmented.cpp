/*
 * Measures, places and paints titled segments, each with an optional accent dot, for
 * SWSegmented<T>. Widths build up from contentWidth through segmentWidths to the track, and
 * sizeHint, track and widths share that chain, so the size asked for matches what is drawn. The
 * base class calls track, widths and paintLabel when it lays out and paints. No width is cached:
 * selectedIndex is read on each pass, because the selected title is measured in its heavier font.
 */
#include "controls/Segmented.h"

#include "controls/Paint.h"
#include "style/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

QFont SWSegmentedBase::font(bool large, bool selected) {
    return titleFont(large ? 12.5 : 12, selected);
}

SegmentedControl::Look SWSegmentedBase::segmentedLook() {
    return {.trackRadius = 8,
            .thumbRadius = 6,
            .thumbShadow = Theme::withOpacity(Theme::shadow(), 0.14),
            .shadowDown = 1,
            .thumbBorder = true,
            .glide = animation};
}

qreal SWSegmentedBase::contentWidth(const Segment& s, bool large, bool selected) {
    return kit::textWidth(font(large, selected), s.title) + (s.dot ? dotGap + dotSize : 0);
}

// `offered` counts only with `fullWidth`; callers after the natural widths pass 0. Contents of 40
// and 50 give segments of 62 and 72, and trackWidth makes 140 of them with 2 of padding at each
// end and one gap of 2.
QList<qreal> SWSegmentedBase::segmentWidths(const QList<qreal>& contents, bool fullWidth, qreal offered) {
    if (fullWidth)
        return equalWidths(offered, int(contents.size()));
    QList<qreal> widths;
    for (qreal c : contents)
        widths << c + 2 * segmentPadding;
    return widths;
}

SWSegmentedBase::SWSegmentedBase(QList<Segment> segments, bool fullWidth, bool large, QWidget* parent)
    : SegmentedControl(segmentedLook(), fullWidth, parent), segments_(std::move(segments)),
      fullWidth_(fullWidth), large_(large) {}

QList<qreal> SWSegmentedBase::contentWidths() const {
    const int selected = selectedIndex();
    QList<qreal> out;
    for (int i = 0; i < segments_.size(); ++i)
        out << contentWidth(segments_[i], large_, i == selected);
    return out;
}

QList<qreal> SWSegmentedBase::widths(qreal trackWidth) const {
    return segmentWidths(contentWidths(), fullWidth_, trackWidth);
}

QRectF SWSegmentedBase::track() const {
    // A control kept at its ideal width sits in the middle of whatever it was given.
    const qreal w = fullWidth_ ? width() : trackWidth(segmentWidths(contentWidths(), false, 0));
    // 22 + 4 = 26 for a small control and 26 + 4 = 30 for a large one, the same sum as in
    // sizeHint.
    const qreal h = segmentHeight(large_) + 2 * trackPadding;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

QSize SWSegmentedBase::sizeHint() const {
    const qreal w = trackWidth(segmentWidths(contentWidths(), false, 0));
    return QSize(int(std::ceil(w)), int(segmentHeight(large_) + 2 * trackPadding));
}

void SWSegmentedBase::paintLabel(QPainter& p, int index, const QRectF& r, qreal on) const {
    const bool selected = on >= 0.5;
    const Segment& s = segments_[index];
    const QFont f = font(large_, selected);
    const qreal content = contentWidth(s, large_, selected);
    const qreal textW = kit::textWidth(f, s.title);
    // A label wider than its segment starts at the left edge instead of running out past it.
    const qreal left = r.left() + std::max<qreal>(0, (r.width() - content) / 2);
    p.setFont(f);
    p.setPen(selected ? Theme::text() : Theme::text2());
    const QRectF textRect(left, r.top(), std::min(textW, r.width()), r.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(s.title, Qt::ElideRight, int(std::ceil(textRect.width()))));
    if (s.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(QRectF(textRect.right() + dotGap, r.center().y() - dotSize / 2, dotSize, dotSize));
    }
}
