// The socket file of the channel hub: made at start, taken away on a normal quit, but
// only while it is still this hub's.
#include "delivery/Channel.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Channel::Hub;

namespace {

bool isSocket(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

template <class F> bool eventually(F f) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!f() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return f();
}

class ChannelSocketTest : public ::testing::Test {
protected:
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    const QString path = Channel::socketPath(home.path());
};

TEST_F(ChannelSocketTest, StopRemovesTheSocketAndAStartListensAgain) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    ASSERT_TRUE(isSocket(path));

    hub.stop();
    EXPECT_FALSE(hub.isListening());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(Channel::connect(path).has_value());
    hub.stop(); // twice is harmless

    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    EXPECT_TRUE(isSocket(path));
    hub.stop();
}

TEST_F(ChannelSocketTest, ASocketAnotherCopyTookOverStays) {
    Hub first(path);
    first.start(true);
    ASSERT_TRUE(eventually([&] { return first.isListening(); }));
    // A second copy of the program takes the path over, as every launch does.
    Hub second(path);
    second.start(true);
    ASSERT_TRUE(eventually([&] { return second.isListening(); }));

    first.stop();
    EXPECT_TRUE(isSocket(path)) << "the first copy removed the socket the second one listens on";
    const std::optional<int> fd = Channel::connect(path);
    EXPECT_TRUE(fd.has_value());
    if (fd)
        ::close(*fd);
    second.stop();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ChannelSocketTest, WhatReplacedTheSocketIsNotRemoved) {
    Hub hub(path);
    hub.start(true);
    ASSERT_TRUE(eventually([&] { return hub.isListening(); }));
    // Something else now lives at the path: not ours to delete.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("user data");
    file.close();
    hub.stop();
    EXPECT_TRUE(QFileInfo::exists(path));
}

} // namespace
