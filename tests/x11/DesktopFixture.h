#pragma once
#include "platform/KeyCodes.h"
#include "platform/x11/XcbConnection.h"
#include "support/Wait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPoint>
#include <QProcess>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <xcb/xtest.h>

#include <memory>

// The test program doubles as the program of the windows the tests look at: started again
// with `flag` in its environment, it runs `child` in an application called `name` instead
// of the tests.
struct ChildProgram {
    ChildProgram(const char* flag, const char* name, int (*child)(QApplication& app)) {
        if (!std::getenv(flag))
            return;
        int argc = 1;
        QByteArray programName(name);
        char* argv[] = {programName.data(), nullptr};
        QApplication app(argc, argv);
        std::_Exit(child(app));
    }
};

// Starts the test program again as one of those children, a Qt program on the display,
// with `extra` added to its environment.
inline void startChild(QProcess& process, const char* flag, const QProcessEnvironment& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(flag), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {});
}

// What a child needs in its environment to answer the accessibility bus.
inline QProcessEnvironment accessibleChild() {
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return env;
}

// A small Qt window in a program of its own (so the accessibility bus sees another
// application), with a green background, a "Press me" button and a label. It prints
// "ready <window id> <button x y w h> <label x y w h>" once shown, and "press <x> <y>"
// for every mouse press it gets.
class TestWindow {
public:
    // Starts the window; false when it did not come up in time.
    bool start();
    ~TestWindow();

    qint64 pid() const { return process_.processId(); }
    quint32 windowId() const { return windowId_; }
    QRect window() const { return window_; }
    QRect button() const { return button_; }
    QRect label() const { return label_; }
    // The presses it reported so far.
    int presses();

    static constexpr QRect geometry{100, 100, 400, 300};
    static constexpr quint32 background = 0xff22aa44;

private:
    void readLines();
    QProcess process_;
    QByteArray buffer_;
    quint32 windowId_ = 0;
    QRect window_, button_, label_;
    int presses_ = 0;
};

namespace testwindow {

constexpr const char* childFlag = "SNAGWISE_TEST_WINDOW";

class PressReporter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress && o->isWidgetType()) {
            auto* m = static_cast<QMouseEvent*>(e);
            std::printf("press %d %d\n", int(m->globalPosition().x()), int(m->globalPosition().y()));
            std::fflush(stdout);
        }
        return false;
    }
};

inline QString rectText(const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline int runTestWindow(QApplication& app) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Snagwise test window"));
    window.setStyleSheet(QStringLiteral("QWidget#root { background: #22aa44; }"));
    window.setObjectName(QStringLiteral("root"));
    window.setAttribute(Qt::WA_StyledBackground);
    auto* button = new QPushButton(QStringLiteral("Press me"), &window);
    button->setObjectName(QStringLiteral("pressMe"));
    button->setGeometry(40, 40, 160, 48);
    auto* label = new QLabel(QStringLiteral("Known label"), &window);
    label->setGeometry(40, 140, 200, 30);
    window.setGeometry(TestWindow::geometry);
    PressReporter reporter;
    app.installEventFilter(&reporter);
    window.show();
    QTimer::singleShot(300, [&] {
        const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect l(label->mapToGlobal(QPoint(0, 0)), label->size());
        const QRect w(window.mapToGlobal(QPoint(0, 0)), window.size());
        std::printf("ready %llu %s %s %s\n", (unsigned long long)window.winId(), qPrintable(rectText(w)),
                    qPrintable(rectText(b)), qPrintable(rectText(l)));
        std::fflush(stdout);
    });
    return app.exec();
}

inline ChildProgram launcher{childFlag, "snagwise-test-window", runTestWindow};

} // namespace testwindow

inline bool TestWindow::start() {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    startChild(process_, testwindow::childFlag, accessibleChild());
    return waitFor([this] { return windowId_ != 0; }, 15000);
}

inline TestWindow::~TestWindow() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

inline int TestWindow::presses() {
    readLines();
    return presses_;
}

inline void TestWindow::readLines() {
    buffer_ += process_.readAllStandardOutput();
    int end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
        const QList<QByteArray> words = buffer_.left(end).split(' ');
        buffer_.remove(0, end + 1);
        if (words.value(0) == "ready" && words.size() == 14) {
            windowId_ = words[1].toUInt();
            auto rect = [&](int i) {
                return QRect(words[i].toInt(), words[i + 1].toInt(), words[i + 2].toInt(),
                             words[i + 3].toInt());
            };
            window_ = rect(2);
            button_ = rect(6);
            label_ = rect(10);
        } else if (words.value(0) == "press") {
            ++presses_;
        }
    }
}

// Runs the event loop for a while.
inline void settle(int ms) {
    waitFor([] { return false; }, ms);
}

// Synthetic input through XTest, as a person would type and click.
namespace xtest {

inline void key(platform::x11::Connection& c, quint32 keysym, bool down) {
    const xcb_keycode_t code = c.keycode(keysym);
    xcb_test_fake_input(c.get(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    c.flush();
}

// A key pressed and released.
inline void tap(platform::x11::Connection& c, quint32 keysym) {
    key(c, keysym, true);
    key(c, keysym, false);
}

inline void button(platform::x11::Connection& c, quint8 button, bool down) {
    xcb_test_fake_input(c.get(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    c.flush();
}

inline void move(platform::x11::Connection& c, QPoint to) {
    xcb_test_fake_input(c.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c.root(), qint16(to.x()),
                        qint16(to.y()), 0);
    c.flush();
}

} // namespace xtest

// The keysyms the tests type, looked up by the program's own key codes.
inline quint32 keysym(quint16 keyCode) {
    return keycodes::byKeyCode(keyCode)->keysym;
}
inline const quint32 XK_Control_L = keysym(keycodes::leftControl);
inline const quint32 XK_Alt_L = keysym(keycodes::leftOption);
inline const quint32 XK_Super_L = keysym(keycodes::leftCommand);
inline const quint32 XK_Shift_L = keysym(keycodes::leftShift);
inline const quint32 XK_Escape = keysym(keycodes::escape);
inline const quint32 XK_s = keysym(1);
inline const quint32 XK_f = keysym(3);
