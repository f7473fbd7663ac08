// A logout, `kill` or a closed terminal ends the program as the menu's Quit does.
#include "app/QuitSignals.h"
#include "platform/BuildConfig.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct Signal {
    int number;
    const char* name;
};
const Signal kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

} // namespace

// raise() returns only after the handler has run on this thread, so a count still at 0 shows that
// the callback was put off; waitFor then gives it the chance to run. The inner block destroys the
// QuitSignals object before the handler is looked up.
TEST(QuitSignals, EachSignalAsksForTheQuitOnTheMainThreadAndLeavesTheDefaultAfter) {
    for (const Signal& s : kSignals) {
        SCOPED_TRACE(s.name);
        int quits = 0;
        {
            QuitSignals signals([&] { ++quits; });
            ASSERT_TRUE(signals.active());
            ASSERT_EQ(::raise(s.number), 0);
            EXPECT_EQ(quits, 0) << "nothing runs inside the handler";
            EXPECT_TRUE(waitFor([&] { return quits == 1; }));
        }
        // With a null new action, sigaction() changes nothing and just reports the current
        // handler.
        struct sigaction now {};
        ::sigaction(s.number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

TEST(QuitSignals, TheRunningProgramQuitsInOrderOnEachSignal) {
    for (const Signal& s : kSignals) {
        SCOPED_TRACE(s.name);
        // A new home for each signal, so a socket left by the previous round cannot pass for this
        // launch.
        TempHome home;
        const QString socket = home.file(".snagwise/channel.sock");
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.file(".config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(SNAGWISE_BINARY);
        ASSERT_TRUE(app.waitForStarted(5000));
        // Launched: its hub listens on the socket.
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(socket); }, 15000));
        // Sent only after the socket appeared, so the signal meets a program that has started up
        // rather than one still launching.
        ASSERT_EQ(::kill(pid_t(app.processId()), s.number), 0);
        ASSERT_TRUE(app.waitForFinished(10000));
        // QProcess reports CrashExit for a process that a signal ended, and the exit code means
        // something only after a normal exit.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "not ended by the signal itself";
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(socket)) << "the quit took the socket away";
        // A build that sends usage statistics keeps what it could not send for the next launch.
        if (!BuildConfig::statsHost().isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(home.file(".snagwise/telemetry-queue.json")));
        }
    }
}
