// Finding the agents' command-line tools where Linux users install them, the same way for
// "is it installed" and for the send.
#include "core/Failures.h"
#include "core/Sender.h"
#include "delivery/ClaudeCode.h"
#include "delivery/Codex.h"
#include "delivery/Fixtures.h"
#include "delivery/Kestrel.h"
#include "delivery/Process.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, because QFile::open does not make them, and replaces what an
// existing file held. The data reaches the disk when f is destroyed at the end. ASSERT_TRUE leaves
// this helper but not the test that called it, so after a failed open the caller goes on with a
// recorded failure.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Declaration order matters here: scope is built from fake and system from paths inside home, so
// fake and home have to come before them. The constructor body runs once these members exist,
// which lets it put paths of home into the fake environment.
class ToolLookupTest : public ::testing::Test {
protected:
    ToolLookupTest() {
        // The tools' configuration folders get fixed names under the temporary home, so a test can
        // place files there by a relative path, as OwnPlacesComeFirstAndThePathLast does with
        // claude-home/local/claude.
        fake.fakeEnv.setHome(home.path());
        fake.fakeEnv.setValue(QStringLiteral("CLAUDE_CONFIG_DIR"), home.file(QStringLiteral("claude-home")));
        fake.fakeEnv.setValue(QStringLiteral("CODEX_HOME"), home.file(QStringLiteral("codex-home")));
        fake.fakeEnv.setValue(QStringLiteral("KESTRELCODE_HOME"), home.file(QStringLiteral("kestrel-home")));
        // A login shell that finds nothing: only the places under test can answer.
        fake.fakeEnv.setValue(QStringLiteral("SHELL"),
                              fixtures::writeScript(home.file(QStringLiteral("login-shell")), "exit 1"));
    }

    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    // Stand-ins for /usr/local/bin and /usr/bin, so a tool installed on this machine does
    // not answer for the fixtures.
    Proc::SystemFoldersScope system{
        {home.file(QStringLiteral("usr-local-bin")), home.file(QStringLiteral("usr-bin"))}};
};

// One lookup for every tool: npm's global prefix (from npm's variable or ~/.npmrc), the
// system folders, the PATH. What "installed" says and what the send starts agree.
TEST_F(ToolLookupTest, InstalledAndTheSendStartTheSameTool) {
    // A place to look, with the settings that should lead there. An npmVariable without a value
    // means the variable is unset, which differs from set but empty; an empty npmrc means no such
    // file is written.
    struct Place {
        const char* name;
        QString folder; // under the home folder; empty: the tool is nowhere
        std::optional<QString> npmVariable;
        QByteArray npmrc;
        QString path; // PATH, with <home> for the home folder
    };
    // Apart from the first row, PATH names just a folder that does not exist, so a hit has to come
    // from the place named in the row. In the second row, the prefix <home>/npm-variable with
    // claude as the tool must lead to <home>/npm-variable/bin/claude. The third row also needs the
    // spaces around the equals sign dropped and ~ turned into the home folder.
    const QList<Place> places = {
        {"only on the PATH", "tools", {}, {}, "/nonexistent:<home>/tools"},
        {"npm_config_prefix", "npm-variable/bin", "<home>/npm-variable", {}, "/nonexistent"},
        {"~/.npmrc prefix", ".npm-global/bin", {}, "prefix = ~/.npm-global\n", "/nonexistent"},
        {"/usr/bin", "usr-bin", {}, {}, "/nonexistent"},
        {"nowhere", "", {}, {}, "/nonexistent"},
    };
    const QStringList tools = {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("kestrel")};
    // Runs before any fixture tool is written, so a hit here comes from outside the test. Such a
    // tool would answer in the nowhere row and make it fail, so the whole test is skipped.
    for (const QString& tool : tools) {
        if (Proc::which(tool))
            GTEST_SKIP() << "the login shell finds a real " << tool.toStdString();
    }

    for (const Place& place : places) {
        for (const QString& tool : tools) {
            SCOPED_TRACE(std::string(place.name) + " / " + tool.toStdString());
            // A new home for each pair of place and tool, so that no tool or .npmrc from an
            // earlier pass can be found in a later one.
            TempHome h;
            fake.fakeEnv.setHome(h.path());
            // Hides the fixture's member of the same name for one pass, because that one points at
            // the fixture's home and not at h.
            Proc::SystemFoldersScope system(
                {h.file(QStringLiteral("usr-local-bin")), h.file(QStringLiteral("usr-bin"))});
            fake.fakeEnv.setValue(QStringLiteral("CLAUDE_CONFIG_DIR"), h.file(QStringLiteral("claude-home")));
            fake.fakeEnv.setValue(QStringLiteral("CODEX_HOME"), h.file(QStringLiteral("codex-home")));
            fake.fakeEnv.setValue(QStringLiteral("KESTRELCODE_HOME"), h.file(QStringLiteral("kestrel-home")));
            // Works on a copy, since QString::replace changes the string in place and place is
            // const.
            fake.fakeEnv.setValue(QStringLiteral("PATH"), QString(place.path).replace("<home>", h.path()));
            // The fake environment outlives the pass. Without the unset, the prefix from the
            // npm_config_prefix row would still be there for the .npmrc row and those after it.
            if (place.npmVariable)
                fake.fakeEnv.setValue(QStringLiteral("npm_config_prefix"),
                                      QString(*place.npmVariable).replace("<home>", h.path()));
            else
                fake.fakeEnv.unset(QStringLiteral("npm_config_prefix"));
            if (!place.npmrc.isEmpty())
                writeFile(h.file(QStringLiteral(".npmrc")), place.npmrc);
            // Holds the full path of the tool just written, or nothing in the nowhere row. Its
            // presence is the expected answer of isInstalled, and its value is what the send must
            // have started.
            const std::optional<QString> installed =
                place.folder.isEmpty()
                    ? std::nullopt
                    : std::optional<QString>(fixtures::writeRecordingTool(h.file(place.folder + "/" + tool)));
            // The list belongs to the fixture and keeps scripts from earlier passes, which would
            // break the check in the nowhere row that no script was handed over.
            fake.fakeWorkspace.terminalScripts.clear();

            const PreparedPrompt prompt{.prompt = QStringLiteral("Design feedback: 1 comment")};
            if (tool == QStringLiteral("claude")) {
                ClaudeDestination claude;
                EXPECT_EQ(claude.isInstalled(), installed.has_value());
                // A recent terminal session is resumed by a script that starts the tool.
                const AgentThread thread{.id = "term:abcdefgh-1",
                                         .app = AppID::claude,
                                         .source = AgentThread::Source::terminal,
                                         .nativeID = "abcdefgh-1"};
                const QString outcome = fixtures::failureOf([&] { claude.send(prompt, thread); });
                if (installed) {
                    EXPECT_EQ(outcome, QStringLiteral("no error"));
                    const QString script = Sender::root().toLocalFile() + "/resume-abcdefgh.command";
                    // Looks for the quoted full path between exec and --resume. A bare command
                    // name would leave the choice to the PATH of the terminal, which could start
                    // another tool than the one isInstalled found.
                    EXPECT_TRUE(QString::fromUtf8(fixtures::readAll(script))
                                    .contains(" && exec " + ClaudeDestination::shellQuote(*installed) +
                                              " --resume "));
                } else {
                    EXPECT_EQ(outcome, QStringLiteral("Can't find the claude command."));
                    EXPECT_TRUE(fake.fakeWorkspace.terminalScripts.isEmpty());
                }
            } else if (tool == QStringLiteral("codex")) {
                CodexDestination codex;
                EXPECT_EQ(codex.isInstalled(), installed.has_value());
                const QString outcome = fixtures::failureOf([&] {
                    codex.send(prompt, AgentThread{.id = "T1", .app = AppID::codex, .nativeID = "T1"});
                });
                if (installed) {
                    EXPECT_EQ(outcome, QStringLiteral("no error"));
                    // Has to be an ASSERT, because the next line indexes the list and an empty one
                    // has no element 0. One call also shows that the prompt was not sent twice.
                    ASSERT_EQ(fixtures::recordedCalls(*installed).size(), 1);
                    EXPECT_EQ(fixtures::recordedCalls(*installed)[0].args.value(0), QStringLiteral("queue"));
                } else {
                    EXPECT_EQ(outcome, QStringLiteral("Can't find Codex's command-line tool. Is the codex "
                                                      "command installed?"));
                }
            } else {
                KestrelDestination kestrel;
                EXPECT_EQ(kestrel.isInstalled(), installed.has_value());
                const QString outcome = fixtures::failureOf([&] {
                    kestrel.send(prompt, AgentThread{.id = "K1", .app = AppID::kestrel, .nativeID = "K1"});
                });
                if (installed) {
                    EXPECT_EQ(outcome, QStringLiteral("no error"));
                    ASSERT_EQ(fixtures::recordedCalls(*installed).size(), 1);
                    // The prompt is expected on the tool's standard input and not among its
                    // arguments, and is compared as UTF-8 bytes.
                    EXPECT_EQ(fixtures::recordedCalls(*installed)[0].input, prompt.prompt.toUtf8());
                } else {
                    // Nothing to start: the launch of Kestrel Code's own place fails.
                    EXPECT_TRUE(outcome.contains(Kestrel::installedPath())) << outcome.toStdString();
                }
            }
        }
    }
}

// Each tool's own place comes before the common folders; the PATH only after them.
TEST_F(ToolLookupTest, OwnPlacesComeFirstAndThePathLast) {
    // The steps go from the weakest place to the strongest and leave the earlier tools where they
    // are. Each new script therefore has to win over those already present: tools/kestrel on the
    // PATH, then usr-bin/kestrel, then the tool's own place. In the reverse order the first script
    // would go on winning and the later steps would show nothing.
    fake.fakeEnv.setValue(QStringLiteral("PATH"), home.file(QStringLiteral("tools")));
    const QString onPath = fixtures::writeScript(home.file(QStringLiteral("tools/kestrel")), "exit 0");
    EXPECT_EQ(Kestrel::findTool(), onPath);
    const QString common = fixtures::writeScript(home.file(QStringLiteral("usr-bin/kestrel")), "exit 0");
    EXPECT_EQ(Kestrel::findTool(), common);
    const QString own = fixtures::writeScript(Kestrel::installedPath(), "exit 0");
    EXPECT_EQ(Kestrel::findTool(), own);
    EXPECT_EQ(Kestrel::toolPath(), own);

    // Claude Code's old local install counts after the common folders.
    const QString local =
        fixtures::writeScript(home.file(QStringLiteral("claude-home/local/claude")), "exit 0");
    EXPECT_EQ(ClaudeDestination::knownCLI(), local);
    const QString user = fixtures::writeScript(home.file(QStringLiteral(".local/bin/claude")), "exit 0");
    EXPECT_EQ(ClaudeDestination::knownCLI(), user);
}

// An id read from a tool's own store that begins with "-" would reach the tool as an
// option ("--thread --help", "--resume -n"): it is refused before anything runs.
TEST_F(ToolLookupTest, IdsThatReadAsOptionsNeverReachTheTools) {
    // The tools are really there, so a refusal cannot be mistaken for a tool that was not found.
    // The path for claude is not kept, because its send goes through a terminal script, and the
    // list of those is checked instead.
    const QString codexTool = fixtures::writeRecordingTool(home.file(QStringLiteral("usr-bin/codex")));
    const QString kestrelTool = fixtures::writeRecordingTool(home.file(QStringLiteral("usr-bin/kestrel")));
    fixtures::writeRecordingTool(home.file(QStringLiteral("usr-bin/claude")));
    const PreparedPrompt prompt{.prompt = QStringLiteral("Design feedback: 1 comment")};
    // %1 takes the id and %2 the command name, so the expected text shows which value was refused
    // and for which tool.
    const QString refused =
        QStringLiteral("Can't hand \"%1\" to %2: it begins with \"-\" and would be read as an option.");

    CodexDestination codex;
    EXPECT_EQ(fixtures::failureOf(
                  [&] { codex.send(prompt, AgentThread{.app = AppID::codex, .nativeID = "--help"}); }),
              refused.arg("--help", "codex"));
    KestrelDestination kestrel;
    EXPECT_EQ(fixtures::failureOf(
                  [&] { kestrel.send(prompt, AgentThread{.app = AppID::kestrel, .nativeID = "-n"}); }),
              refused.arg("-n", "kestrel"));
    // The rule is not limited to sending: listing threads takes an id too, and starting a thread
    // passes the project's kestrelID. Both must fail with the same message.
    EXPECT_EQ(fixtures::failureOf([&] { Kestrel::threads({.id = QStringLiteral("--json")}); }),
              refused.arg("--json", "kestrel"));
    EXPECT_EQ(fixtures::failureOf([&] {
                  kestrel.start(prompt, PickProject{.path = "/w", .kestrelID = QStringLiteral("-p")}, {},
                                ClaudeOpenIn::app);
              }),
              refused.arg("-p", "kestrel"));
    ClaudeDestination claude;
    EXPECT_EQ(fixtures::failureOf([&] {
                  claude.send(prompt, AgentThread{.app = AppID::claude,
                                                  .source = AgentThread::Source::terminal,
                                                  .nativeID = "-n"});
              }),
              refused.arg("-n", "claude"));

    // Has to come before the accepted send below, which adds a recorded call for kestrel.
    EXPECT_TRUE(fixtures::recordedCalls(codexTool).isEmpty());
    EXPECT_TRUE(fixtures::recordedCalls(kestrelTool).isEmpty());
    EXPECT_TRUE(fake.fakeWorkspace.terminalScripts.isEmpty());
    // An id with a "-" further in is an id like any other.
    EXPECT_EQ(kestrel.send(prompt, AgentThread{.app = AppID::kestrel, .nativeID = "t-1"}),
              SendOutcome::sent());
    // The refused attempts left no record, so call 0 is the accepted one. The last argument is a
    // lone "-" that the send adds itself, so the rule about leading dashes concerns ids and not
    // the whole argument list.
    EXPECT_EQ(fixtures::recordedCalls(kestrelTool).value(0).args,
              (QStringList{QStringLiteral("thread"), QStringLiteral("send"), QStringLiteral("t-1"),
                           QStringLiteral("-")}));
}

} // namespace
