#pragma once
// Two windows of one program, the second over the first: a main window filled by a large
// "Behind" button, and a dialog above it (kept there by the window manager, as dialogs
// are kept above the window they belong to) with a "Dialog button", while the main window
// keeps the focus. The program is the test program itself, started with a flag; it prints
// "ready <dialog button x y w h>" once both are up.
#include "DesktopFixture.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace twowindows {

constexpr const char* childFlag = "SNAGWISE_TWO_WINDOWS";

inline int run(QApplication& app) {
    QWidget main;
    main.setWindowTitle(QStringLiteral("Main window"));
    auto* behind = new QPushButton(QStringLiteral("Behind"), &main);
    behind->setGeometry(10, 10, 480, 380);
    main.setGeometry(100, 100, 500, 400);
    QDialog dialog(&main);
    dialog.setWindowTitle(QStringLiteral("Dialog"));
    auto* button = new QPushButton(QStringLiteral("Dialog button"), &dialog);
    button->setGeometry(20, 20, 200, 80);
    dialog.setGeometry(200, 200, 300, 200);
    // The test ends the program by closing its input: it quits the way a program does,
    // taking its windows and its accessibility registration with it.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] { app.quit(); });
    main.show();
    dialog.show();
    QTimer::singleShot(300, [&] {
        main.activateWindow(); // the dialog stays above, the main window has the focus
        QTimer::singleShot(300, [&] {
            const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
            std::printf("ready %d %d %d %d\n", b.x(), b.y(), b.width(), b.height());
            std::fflush(stdout);
        });
    });
    return app.exec();
}

inline ChildProgram launcher{childFlag, "snagwise-two-windows", run};

} // namespace twowindows

class TwoWindows {
public:
    bool start() {
        startChild(process_, twowindows::childFlag, accessibleChild());
        return waitFor(
                   [this] {
                       buffer_ += process_.readAllStandardOutput();
                       const int end = buffer_.indexOf('\n');
                       if (end < 0)
                           return false;
                       const QList<QByteArray> w = buffer_.left(end).split(' ');
                       if (w.size() == 5 && w[0] == "ready")
                           button_ = QRect(w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt());
                       return true;
                   },
                   15000) &&
               !button_.isEmpty();
    }
    ~TwoWindows() { stop(); }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    qint64 pid() const { return process_.processId(); }
    QRect dialogButton() const { return button_; }

private:
    QProcess process_;
    QByteArray buffer_;
    QRect button_;
};
