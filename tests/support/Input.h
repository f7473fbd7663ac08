#pragma once
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

// Declared by Qt's test library; delivers a key press to the shortcut map the way a real
// key press does, without linking that library.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

// Synthetic input sent straight to a widget (the tests do not link Qt Test). Every test
// that clicks, hovers or types goes through these.
namespace input {

// A left-button mouse event at `pos` (widget coordinates) with `buttons` held after it.
inline void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void press(QWidget* w, QPointF pos) {
    mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
}

inline void release(QWidget* w, QPointF pos) {
    mouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

// A left click: press and release at one point (the centre when none is given).
inline void click(QWidget* w, QPointF pos) {
    press(w, pos);
    release(w, pos);
}

inline void click(QWidget* w) {
    click(w, QRectF(w->rect()).center());
}

// The pointer coming over the widget and going away again.
inline void enter(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &e);
}

inline void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// A key press alone, sent the way a recorded event is played back: the application offers
// it to the shortcuts first.
inline void keyPress(QWidget* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier,
                     const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, qtKey, mods, text);
    QApplication::sendEvent(w, &down);
}

// A key pressed and released.
inline void key(QWidget* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier,
                const QString& text = {}) {
    keyPress(w, qtKey, mods, text);
    QKeyEvent up(QEvent::KeyRelease, qtKey, mods, text);
    QApplication::sendEvent(w, &up);
}

// Text typed one character at a time, each with its key.
inline void type(QWidget* w, const QString& text) {
    for (QChar c : text)
        key(w, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

// A shortcut pressed in `window`, shown and made active first. Returns whether a shortcut
// took the key.
inline bool shortcut(QWidget* window, int qtKey, Qt::KeyboardModifiers mods) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
    return qt_sendShortcutOverrideEvent(window->windowHandle(), 0, qtKey, mods, QString(), false, 1);
}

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
