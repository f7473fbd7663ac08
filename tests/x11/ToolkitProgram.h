#pragma once
// Another toolkit's program on the display (GTK, Chromium, Java Swing, the X utilities),
// started as users run it with its accessibility on, for the tests that look up elements
// in other programs; and one such program, gtk4-demo.
#include "session/WindowList.h"
#include "support/Wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <csignal>
#include <optional>
#include <sys/prctl.h>

class Program {
public:
    // False when the program is not installed or does not start; `extra` is added to its
    // environment.
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& extra = {}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("NO_AT_BRIDGE"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        env.insert(extra);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, arguments);
        return process_.waitForStarted(5000);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    QByteArray output() { return output_ += process_.readAllStandardOutput(); }

    // The program's window with the title (any of its windows for an empty one), once the
    // window manager shows it.
    std::optional<ScreenWindow> window(const QString& title, int ms = 30000) const {
        std::optional<ScreenWindow> found;
        waitFor(
            [&] {
                for (const ScreenWindow& w : WindowList::onScreen())
                    if (w.pid == pid() && (title.isEmpty() || (w.title && w.title->contains(title))))
                        found = w;
                return found.has_value();
            },
            ms);
        return found;
    }

private:
    QProcess process_;
    QByteArray output_;
};

// gtk4-demo, a GTK 4 program whose window the window manager places away from the origin.
class Gtk4Demo : public Program {
public:
    bool start() {
        QProcessEnvironment env;
        env.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("atspi"));
        return Program::start(QStringLiteral("gtk4-demo"), {}, env);
    }
};
