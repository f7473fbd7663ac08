#pragma once
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// A left click delivered straight to a widget: press and release at one point.
inline void click(QWidget* w, QPointF pos) {
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}
inline void click(QWidget* w) {
    click(w, QRectF(w->rect()).center());
}
