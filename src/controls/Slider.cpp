/*
 * Turns pointer positions into values of a bound number and draws the result. The mouse events
 * subtract the row's left edge from the pointer's x and pass it to dragTo, which writes the value
 * SliderMath finds there and asks for a repaint. Painting reads the binding back through
 * knobCenter and caption, so the slider keeps no copy of the number. The flag dragging_ joins
 * press, move and release into one gesture.
 */
#include "controls/Slider.h"

#include "controls/Paint.h"
#include "style/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
QFont captionFont() {
    return Theme::font(10, QFont::Normal);
}
constexpr qreal kBleed = 3; // room for the knob's shadow
} // namespace

// An empty Format falls back to the default, since calling an empty std::function would throw when
// the caption is painted.
SWSlider::SWSlider(Binding<double> value, double low, double high, qreal width, QString lowLabel,
                   QString highLabel, Format format, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), low_(low), high_(high), width_(width),
      lowLabel_(std::move(lowLabel)), highLabel_(std::move(highLabel)),
      format_(format ? std::move(format) : Format(SliderMath::defaultFormat)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SWSlider::sizeHint() const {
    return QSize(int(std::ceil(width_ + 2 * kBleed)),
                 int(std::ceil(kBleed + knob + captionGap + kit::lineHeight(captionFont()) + kBleed)));
}

QRectF SWSlider::sliderRow() const {
    return QRectF((width() - width_) / 2, kBleed, width_, knob);
}

qreal SWSlider::knobCenter() const {
    return SliderMath::knobCenter(value(), low_, high_, width_);
}

void SWSlider::dragTo(qreal x) {
    value_.write(SliderMath::valueAt(x, low_, high_, width_));
    update();
}

void SWSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // The drag starts at once, so a plain click also sets the value.
    dragging_ = true;
    dragTo(e->position().x() - sliderRow().left());
}

void SWSlider::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_)
        dragTo(e->position().x() - sliderRow().left());
}

void SWSlider::mouseReleaseEvent(QMouseEvent* e) {
    // Letting go of another button during the drag leaves it running.
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragTo(e->position().x() - sliderRow().left());
        dragging_ = false;
    }
}

void SWSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF row = sliderRow();
    const qreal cx = row.left() + knobCenter();
    const qreal trackTop = row.top() + (knob - trackHeight) / 2;
    kit::fill(p, kit::capsule(QRectF(row.left(), trackTop, row.width(), trackHeight)), Theme::track());
    // A value far enough below the range would give the fill a negative width: with range 0 to 1
    // and width 116, -0.1 puts cx 2 left of the row.
    if (cx > row.left())
        kit::fill(p, kit::capsule(QRectF(row.left(), trackTop, cx - row.left(), trackHeight)),
                  Theme::accent());
    const QRectF knobRect(cx - knob / 2, row.top(), knob, knob);
    QPainterPath circle;
    circle.addEllipse(knobRect);
    kit::shadow(p, circle, Theme::withOpacity(Theme::shadow(), 0.3), 1.5, 0, 1);
    kit::fill(p, circle, Qt::white);
    p.setPen(QPen(kit::black(0.12), 0.5));
    p.setBrush(Qt::NoBrush);
    // Half of the 0.5 pen lies outside its path, so the inset of 0.25 keeps the rim within the
    // knob.
    p.drawEllipse(knobRect.adjusted(0.25, 0.25, -0.25, -0.25));

    const QRectF line(row.left(), row.bottom() + captionGap, row.width(), kit::lineHeight(captionFont()));
    p.setFont(captionFont());
    p.setPen(Theme::text3());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, lowLabel_);
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, highLabel_);
    // Equal flexible spaces on both sides put the value midway between the end labels.
    const qreal lw = kit::textWidth(captionFont(), lowLabel_);
    const qreal hw = kit::textWidth(captionFont(), highLabel_);
    const QString text = caption();
    const qreal vw = kit::textWidth(captionFont(), text);
    const qreal mid = line.left() + lw + (line.width() - lw - hw) / 2;
    p.drawText(QRectF(mid - vw / 2, line.top(), vw, line.height()), Qt::AlignCenter, text);
}
