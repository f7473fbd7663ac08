// Claude Code's, Codex's and Kestrel Code's stores hold whatever their owners (or someone
// else) left there: FIFOs, links to endless devices, prompts made to be slow to clean.
#include "core/Failures.h"
#include "delivery/Channel.h"
#include "delivery/ClaudeCode.h"
#include "delivery/Codex.h"
#include "delivery/Fixtures.h"
#include "delivery/Kestrel.h"
#include "delivery/TagBlocks.h"
#include "platform/fake/FakePlatform.h"
#include "support/HostileFiles.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

using fixtures::failureOf;

namespace {

// Compact output has no line breaks, so an object followed by "\n" makes exactly one line of a
// log.
QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The expression the title cleaning is defined by; fine on short texts.
QString byExpression(QString text) {
    // The closing tag must repeat the captured name, and the lazy middle stops at the first such
    // closing. The longest name is tried first, but the expression may fall back to a shorter one:
    // in "<ab>x</a>" the name becomes "a" and the "b" passes as attribute text, so the whole piece
    // is removed. The Unicode option lets \w match letters such as é after the first character.
    static const QRegularExpression wrapped(QStringLiteral("<([a-zA-Z][\\w-]*)[^>]*>[\\s\\S]*?</\\1>"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return text.remove(wrapped);
}

// Points each store at a folder inside a temporary home, so the tests don't read the user's own
// files. The order of the members matters: home comes before quietHub, whose socket path lies in
// it, and hubScope comes last, so it is undone while the hub it refers to still exists.
struct HostileStores : ::testing::Test {
    HostileStores() {
        fake.fakeEnv.setHome(home.path());
        fake.fakeEnv.setValue("CLAUDE_CONFIG_DIR", home.file("claude"));
        fake.fakeEnv.setValue("XDG_CONFIG_HOME", home.file("config"));
        fake.fakeEnv.setValue("CODEX_HOME", home.file("codex"));
        fake.fakeEnv.setValue("KESTRELCODE_HOME", home.file("kestrel"));
    }
    FakePlatform fake;
    PlatformScope scope{fake};
    TempHome home;
    Channel::Hub quietHub{home.file("hub.sock")};
    ClaudeDestination::HubScope hubScope{quietHub};
};

} // namespace

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end, so a
// careless reader would hang here. That threads() returns at all is part of what is tested.
TEST_F(HostileStores, ClaudeListsAroundFifosAndEndlessFiles) {
    const QString sessions = home.file("claude/sessions/");
    const QString desktop = home.file("config/Claude/claude-code-sessions/a/b/");
    const QString logs = home.file("claude/projects/p/");
    for (const QString& folder : {sessions, desktop, logs}) {
        // In the desktop folder the bad files carry the same local_ prefix as the good entry, so
        // they can't be passed over merely because of their names.
        ASSERT_TRUE(hostile::makeFifo(folder + (folder == desktop ? "local_fifo.json" : "fifo.json")));
        ASSERT_TRUE(
            hostile::makeLink("/dev/zero", folder + (folder == desktop ? "local_zero.json" : "zero.json")));
    }
    ASSERT_TRUE(hostile::makeFifo(logs + "fifo.jsonl"));
    ASSERT_TRUE(hostile::makeLink("/dev/zero", logs + "zero.jsonl"));
    // One byte over the limit is enough to be refused, and a sparse file reaches that size with
    // hardly any disk space.
    ASSERT_TRUE(hostile::makeSparse(sessions + "huge.json", ClaudeDestination::maxSessionFileBytes + 1));
    // One good entry of each kind beside them.
    ASSERT_TRUE(
        hostile::writeFile(sessions + "live.json",
                           json({{"pid", qint64(::getpid())}, {"sessionId", "live"}, {"name", "Live"}})));
    ASSERT_TRUE(
        hostile::writeFile(desktop + "local_ok.json", json({{"sessionId", "desk"}, {"title", "Desk"}})));
    ASSERT_TRUE(hostile::writeFile(
        logs + "log.jsonl", json({{"entrypoint", "cli"}, {"type", "summary"}, {"summary", "Log"}}) + "\n"));

    ClaudeDestination d;
    QStringList titles;
    for (const AgentThread& t : d.threads())
        titles << t.title;
    // The order of the list isn't the subject here, so sorting makes the comparison independent of
    // it.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Desk", "Live", "Log"}));
}

TEST(TagBlocks, SameResultAsTheExpressionOnOrdinaryAndRandomText) {
    // Includes leftovers that are easy to get wrong: in "<y><y>nested</y></y>" the match ends at
    // the first closing tag, so the last "</y>" stays in the text.
    const QString ordinary[] = {
        "<system-reminder a=\"1\">\nx\n</system-reminder> real <b>bold</b> words",
        "<command-name>/x</command-name><command-args>y</command-args> and then",
        "keep <br> this <unclosed> and a < b > c",
        "<ab>prefix name</a> stays? <a-b_c>x</a-b_c>",
        "<x>one</x><x>two</x></x> <y><y>nested</y></y>",
        "<é>not a tag</é> <a1>digits</a1> <aé>unicode</aé> <a𝒳>astral</a𝒳>",
        "",
    };
    for (const QString& text : ordinary)
        EXPECT_EQ(removeTagBlocks(text), byExpression(text)) << text.toStdString();

    // Random texts over the characters that matter.
    const QString alphabet = QStringLiteral("<>/ab-_1 \né");
    // The fixed seed gives the same texts on every run, so a mismatch can be reproduced.
    QRandomGenerator random(25);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Lengths run from 0 to 39, which includes the empty text and keeps the expression fast.
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(random.bounded(alphabet.size())));
        ASSERT_EQ(removeTagBlocks(text), byExpression(text)) << text.toStdString();
    }
}

TEST(TagBlocks, PromptsMadeOfUnclosedTagsAreCleanedInOnePass) {
    // The expression needs seconds for one such prompt; the list reads up to 150 logs.
    const QString unclosed = QStringLiteral("<br>").repeated(22000);
    // 88,000 characters without a closing tag: nothing may be removed, and searching to the end
    // again for each of the 22,000 openings would take quadratic time.
    EXPECT_EQ(removeTagBlocks(unclosed), unclosed);
    // Here not even a ">" follows, so the search for the end of an opening tag must not start over
    // at each "<" either.
    const QString opened = QStringLiteral("<a").repeated(44000);
    EXPECT_EQ(removeTagBlocks(opened), opened);
    const QString longName = QStringLiteral("<") + QString(88000, 'a') + QStringLiteral(">");
    // The whole text goes although the names differ in length, by the same fallback to a shorter
    // name that the expression has: "a" is the name and the remaining letters count as attributes.
    EXPECT_EQ(removeTagBlocks(longName + "</a>"), QString());
    // A shorter one of the same kind still agrees with the expression.
    const QString mixed = QStringLiteral("<br><b>x</b></br><a>").repeated(300);
    // The longer name wins even when a shorter one closes earlier: "<br>" runs to "</br>", past
    // the "</b>" in between, and each round leaves just "<a>".
    EXPECT_EQ(removeTagBlocks(mixed), byExpression(mixed));
}

TEST_F(HostileStores, DatabasesMustBeRegularFiles) {
    // Codex: the newest state database is a FIFO, or a real one with a FIFO as its log.
    QDir().mkpath(home.file("codex"));
    ASSERT_TRUE(hostile::makeFifo(home.file("codex/state_9.sqlite")));
    CodexDestination codex;
    EXPECT_EQ(failureOf([&] { codex.threads(); }), "Can't read " + home.file("codex/state_9.sqlite") + ".");
    QFile::remove(home.file("codex/state_9.sqlite"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(home.file("codex/state_9.sqlite")).constData(), &db), SQLITE_OK);
    // SQLite writes a new file only once something is stored, so the table turns this into a real
    // database and leaves the FIFO beside it as the sole reason to refuse.
    sqlite3_exec(db, "create table t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(hostile::makeFifo(home.file("codex/state_9.sqlite-wal")));
    EXPECT_EQ(failureOf([&] { codex.threads(); }), "Can't read " + home.file("codex/state_9.sqlite") + ".");

    // Kestrel Code: its project database is a link to an endless device.
    ASSERT_TRUE(hostile::makeLink("/dev/zero", home.file("kestrel/userdata/statev2.sqlite")));
    EXPECT_EQ(failureOf([&] { Kestrel::projects(); }),
              "Can't read Kestrel Code's projects at " + home.file("kestrel/userdata/statev2.sqlite") + ".");
}

TEST_F(HostileStores, ClaudeConfigurationThatIsAFifoIsNoRegistration) {
    // The FIFO lies directly in the home folder, so the variable that points to another folder has
    // to go first.
    fake.fakeEnv.unset("CLAUDE_CONFIG_DIR");
    ASSERT_TRUE(hostile::makeFifo(home.file(".claude.json")));
    EXPECT_FALSE(Channel::isRegistered());
}
