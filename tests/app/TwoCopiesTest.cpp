// Two copies of the running program on one home folder: the second takes the channel
// socket over, and once it is killed the first listens again.
#include "delivery/Channel.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<QProcess> launch(const TempHome& home) {
    auto app = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.file(".config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SNAGWISE_NO_TELEMETRY", "1");
    env.remove("DISPLAY");
    app->setProcessEnvironment(env);
    app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app->start(SNAGWISE_BINARY);
    return app;
}

// The socket file's inode, 0 when there is none.
ino_t socketInode(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

bool answers(const QString& path) {
    const auto fd = Channel::connect(path);
    if (fd)
        ::close(*fd);
    return fd.has_value();
}

} // namespace

TEST(TwoCopies, TheFirstListensAgainOnceTheSecondIsKilled) {
    TempHome home;
    const QString socket = Channel::socketPath(home.path());
    auto first = launch(home);
    ASSERT_TRUE(waitFor([&] { return socketInode(socket) != 0; }, 15000));
    const ino_t firsts = socketInode(socket);

    auto second = launch(home);
    ASSERT_TRUE(waitFor([&] { return socketInode(socket) != firsts && socketInode(socket) != 0; }, 15000));
    EXPECT_TRUE(answers(socket));

    // Killed, the second copy leaves its socket file behind with nobody listening. (Its
    // inode number tells nothing: the first copy's new socket file may well get it again.)
    ASSERT_EQ(::kill(pid_t(second->processId()), SIGKILL), 0);
    ASSERT_TRUE(second->waitForFinished(5000));
    EXPECT_TRUE(waitFor([&] { return answers(socket); }, 5000)) << "the first copy listens at the path again";

    ASSERT_EQ(::kill(pid_t(first->processId()), SIGTERM), 0);
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(socketInode(socket), 0u) << "its quit took the socket away";
}
