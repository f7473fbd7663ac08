#pragma once
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

// Synthetic input sent straight to a widget (the tests do not link Qt Test).
namespace input {

inline void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void click(QWidget* w, QPointF pos) {
    mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

inline void click(QWidget* w) { click(w, QRectF(w->rect()).center()); }

// A widget that counts the key presses that reach it.
class KeySink : public QWidget {
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

// A key press delivered the way the application delivers it, through its event filters.
// Returns whether something swallowed it before the widget saw it.
inline bool key(KeySink* target, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 scan = 0) {
    QKeyEvent e(QEvent::KeyPress, qtKey, mods, scan, 0, 0, QString());
    const int before = target->presses;
    QApplication::sendEvent(target, &e);
    return target->presses == before;
}

} // namespace input
