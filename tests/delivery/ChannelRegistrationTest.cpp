// Whether Claude Code's "snagwise" server starts this program's channel server, read the
// way `claude mcp add --scope user snagwise -- <exe> --channel` writes it.
#include "delivery/ChannelRegistration.h"
#include "delivery/Channel.h"
#include "delivery/Fixtures.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class ChannelRegistrationTest : public ::testing::Test {
protected:
    ChannelRegistrationTest() {
        fake.fakeEnv.setHome(home.path());
        // With the variable unset, the configuration is looked for as .claude.json in the home
        // folder, which is where writeConfig puts it.
        fake.fakeEnv.unset(QStringLiteral("CLAUDE_CONFIG_DIR"));
        fake.fakeEnv.setExecutablePath(self);
        // The PATH is this one folder, so the bare name "snagwise" leads to the installed copy,
        // while "snagwise-old" is found nowhere.
        fake.fakeEnv.setValue(QStringLiteral("PATH"), home.file(QStringLiteral("bin")));
    }
    void writeConfig(const QByteArray& json) {
        QFile f(home.file(QStringLiteral(".claude.json")));
        // A failed assertion here leaves just this helper; the test body runs on without the
        // file's content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }
    // The order of args is kept in the JSON array. It matters: --channel alone can give here,
    // --harness followed by --channel gives elsewhere.
    static QByteArray entry(const QString& command, const QStringList& args) {
        const QJsonObject server{{"type", "stdio"},
                                 {"command", command},
                                 {"args", QJsonArray::fromStringList(args)},
                                 {"env", QJsonObject()}};
        return QJsonDocument(QJsonObject{{"mcpServers", QJsonObject{{"snagwise", server}}}}).toJson();
    }

    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    // Members are built in declaration order, so home must stand above these two scripts. Both
    // exist before the constructor body hands self to the fake environment.
    const QString self = fixtures::writeScript(home.file(QStringLiteral("build/snagwise")), "exit 0");
    const QString installed = fixtures::writeScript(home.file(QStringLiteral("bin/snagwise")), "exit 0");
};

TEST_F(ChannelRegistrationTest, OnlyAnEntryThatStartsAChannelServerCounts) {
    using Channel::Registration;
    const QString channel = QStringLiteral("--channel");
    struct Case {
        const char* name;
        std::optional<QByteArray> config; // none: no file
        Registration expected;
    };
    // No snagwise entry gives none, and an entry that is there but cannot start a channel server
    // gives elsewhere, even when it is an empty object. The relative path build/snagwise names a
    // file that exists under the home folder and still counts as elsewhere.
    const QList<Case> cases = {
        {"no configuration", std::nullopt, Registration::none},
        {"no snagwise server", R"({"mcpServers": {"other": {"command": "x"}}})", Registration::none},
        {"this executable", entry(self, {channel}), Registration::here},
        {"another copy that exists", entry(installed, {channel}), Registration::here},
        {"a name found on the PATH", entry(QStringLiteral("snagwise"), {channel}), Registration::here},
        {"a program that is gone", entry(home.file(QStringLiteral("old/snagwise")), {channel}),
         Registration::elsewhere},
        {"a name the PATH does not have", entry(QStringLiteral("snagwise-old"), {channel}),
         Registration::elsewhere},
        {"this executable without --channel", entry(self, {}), Registration::elsewhere},
        {"this executable with other arguments", entry(self, {QStringLiteral("--harness"), channel}),
         Registration::elsewhere},
        {"a relative path", entry(QStringLiteral("build/snagwise"), {channel}), Registration::elsewhere},
        {"an entry that is no server", R"({"mcpServers": {"snagwise": {}}})", Registration::elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the previous case, so that a case without a configuration finds
        // none.
        QFile::remove(home.file(QStringLiteral(".claude.json")));
        if (c.config)
            writeConfig(*c.config);
        EXPECT_EQ(Channel::registration(), c.expected);
    }
    EXPECT_EQ(Channel::removeCommand(), QStringLiteral("claude mcp remove --scope user snagwise"));
}

} // namespace
