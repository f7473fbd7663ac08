/*
 * Fills the widget with a white rounded shape, then strokes the border on top so the fill cannot
 * cover it.
 */
#include "controls/FieldBox.h"

#include "controls/Paint.h"

#include <QPainter>

FieldBox::FieldBox(QColor border, QWidget* parent) : QWidget(parent), border_(std::move(border)) {}

void FieldBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    kit::fill(p, kit::roundedRect(r, radius), Qt::white);
    kit::strokeInside(p, r, radius, 1, border_);
}
