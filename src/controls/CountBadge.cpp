/*
 * Draws a number in a capsule and enlarges it briefly when the number grows. setCount() starts a
 * tween to the larger scale, and a scheduled callback starts a second one back to 1. scale()
 * interpolates between from_ and to_ for whoever paints: the Overhang layer inside a parent, or
 * the widget itself when it is a window.
 */
#include "controls/CountBadge.h"

#include "controls/Paint.h"
#include "platform/Platform.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QtMath>

// tween_ is built from layer_, so layer_ must stay declared before it in the class.
CountBadge::CountBadge(int count, QWidget* parent)
    : QWidget(parent), count_(count),
      layer_(new Overhang(this, 6, false,
                          [this](QPainter& p, const QRectF& r) { paint(p, r, count_, scale()); })),
      tween_(layer_.data()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CountBadge::~CountBadge() {
    if (backTimer_ && sys::hasTimers())
        sys::scheduler().cancel(backTimer_);
    // Stopped before the layer it was given is deleted.
    tween_.stop();
    delete layer_.data();
}

QFont CountBadge::font() {
    return Theme::font(11, QFont::DemiBold);
}

QSize CountBadge::badgeSize(int count) {
    const QFont f = font();
    return QSize(qCeil(kit::advance(f, QString::number(count))) + 14, qCeil(QFontMetricsF(f).height()) + 2);
}

void CountBadge::paint(QPainter& painter, const QRectF& rect, int count, double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect.center();
    // Moving the centre to the origin and back scales about the centre: a span of 0 to 20 at 1.25
    // becomes -2.5 to 22.5.
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
    kit::fill(painter, kit::capsule(rect), Theme::accentSoft());
    painter.setFont(font());
    painter.setPen(Theme::accent());
    kit::drawText(painter, rect, Qt::AlignCenter | Qt::TextSingleLine, QString::number(count));
    painter.restore();
}

double CountBadge::scale() const {
    return from_ + (to_ - from_) * tween_.progress();
}

void CountBadge::setCount(int count) {
    if (count == count_)
        return;
    const int old = count_;
    count_ = count;
    updateGeometry();
    repaint();
    if (count <= old || !isVisible() || sys::reduceMotion() || !sys::hasTimers())
        return;
    animateTo(bumpScale, bumpUp);
    // If the count grows again during a bump, the older callback would shrink the badge too early.
    if (backTimer_)
        sys::scheduler().cancel(backTimer_);
    QPointer<CountBadge> weak(this);
    backTimer_ = sys::scheduler().after(bumpBackAfter, [weak] {
        if (!weak)
            return; // the badge went away meanwhile
        // The id is spent once the callback runs, so it must not be cancelled later.
        weak->backTimer_ = 0;
        weak->animateTo(1.0, bumpBack);
    });
}

void CountBadge::sync(QPointer<CountBadge>& badge, QHBoxLayout* row, int index, int count, QWidget* parent) {
    if (count > 0 && !badge) {
        badge = new CountBadge(count, parent);
        row->insertWidget(index, badge, 0, Qt::AlignVCenter);
        if (!parent->isHidden())
            badge->show(); // on screen now, so the next count can bump it
    } else if (count > 0) {
        badge->setCount(count);
    } else if (badge) {
        delete badge.data(); // shown again later, it starts afresh
    }
}

void CountBadge::animateTo(double target, double seconds) {
    // Read before to_ and the tween change, so a turn midway starts from the scale now on screen.
    from_ = scale();
    to_ = target;
    tween_.start(seconds, Tween::Curve::easeOut);
    repaint();
}

void CountBadge::repaint() {
    update();
    if (layer_)
        layer_->update();
}

void CountBadge::paintEvent(QPaintEvent*) {
    // Inside a parent the layer above draws the badge, so a bump is not clipped.
    if (!isWindow())
        return;
    QPainter p(this);
    paint(p, QRectF(rect()), count_, scale());
}
