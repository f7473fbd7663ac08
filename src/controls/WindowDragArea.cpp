#include "controls/WindowDragArea.h"

#include <QMouseEvent>

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Inside a floating panel the panel itself starts the drag before this view sees the
// press; these handlers move any other window the area sits in.
void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    grab_ = event->globalPosition().toPoint();
    windowStart_ = window()->pos();
    event->accept();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return QWidget::mouseMoveEvent(event);
    window()->move(windowStart_ + event->globalPosition().toPoint() - grab_);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}
