/*
 * Values set on a domain go straight to a JSON file named after it, and a second store opened on
 * the same folder has to read the same values back, with their types. Most checks follow that
 * round trip inside a temporary folder. The rest start from files that are damaged, linked or
 * impossible to write: reading must then fall back to defaults with one log line, and the first
 * write must keep the damaged original under a ".broken-" name.
 */
#include "platform/fake/FakeLog.h"
#include "platform/linux/JsonDefaults.h"
#include "support/HostileFiles.h"
#include "support/TempHome.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using platform::JsonDefaults;
using platform::JsonDefaultsStore;

TEST(JsonDefaults, KeepsEveryTypeAcrossReopening) {
    TempHome home;
    {
        // The inner scope destroys this store before the next one opens, so everything checked
        // below comes from the file and not from memory.
        JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
        auto& d = store.standard();
        d.set("flag", true);
        d.set("count", qint64(7));
        // A plain 3.0 in a file also reads as the integer 3 (see PlainNumbersKeepTheirKind), so
        // the file has to record that this whole number was set as a double.
        d.set("interval", 1.0);
        d.set("name", QStringLiteral("a/b"));
        // The length is given because the data starts with a zero byte; taken as a C string it
        // would be empty.
        d.set("blob", QByteArray("\x00\x01", 2));
        d.set("empty", QByteArray());
        d.set("list", QVariantList{QStringLiteral("x"), qint64(2)});
        d.set("map", QVariantMap{{"pill-1", QStringLiteral("{10, 20}")}});
    }
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    auto& d = store.standard();
    EXPECT_EQ(d.boolValue("flag"), true);
    EXPECT_EQ(d.intValue("count"), 7);
    EXPECT_FALSE(d.intValue("interval").has_value()) << "a double stays a double";
    EXPECT_EQ(d.doubleValue("interval"), 1.0);
    EXPECT_EQ(d.stringValue("name"), QStringLiteral("a/b"));
    EXPECT_EQ(d.dataValue("blob"), QByteArray("\x00\x01", 2));
    ASSERT_TRUE(d.dataValue("empty").has_value()) << "empty data is not a missing key";
    EXPECT_TRUE(d.dataValue("empty")->isEmpty());
    EXPECT_FALSE(d.dataValue("missing").has_value());
    EXPECT_EQ(d.arrayValue("list")->size(), 2);
    EXPECT_EQ(d.dictionaryValue("map")->value("pill-1").toString(), QStringLiteral("{10, 20}"));
}

TEST(JsonDefaults, WrongTypeReadsAsAbsent) {
    TempHome home;
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    auto& d = store.standard();
    // Nothing is converted: the text "yes" is neither true nor data. The key still counts as
    // present, so contains() and an empty typed read together tell a wrong type from a missing
    // key.
    d.set("shareUsageStats", QStringLiteral("yes"));
    EXPECT_FALSE(d.boolValue("shareUsageStats").has_value());
    EXPECT_FALSE(d.dataValue("shareUsageStats").has_value());
    EXPECT_TRUE(d.contains("shareUsageStats"));
}

TEST(JsonDefaults, BrokenFileReadsEmptyAndIsReplacedOnWrite) {
    TempHome home;
    QFile f(home.file("snagwise.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    // The text must reach the disk before the store opens the file.
    f.close();
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    EXPECT_TRUE(store.standard().keys().isEmpty());
    store.standard().set("k", true);
    // The first store is still alive here, so the value can be read only if set() itself wrote the
    // file; a store that saved in its destructor would fail.
    JsonDefaultsStore again(home.path(), QStringLiteral("snagwise"));
    EXPECT_EQ(again.standard().boolValue("k"), true);
}

TEST(JsonDefaults, OtherDomainsByNameAndRemoval) {
    TempHome home;
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    store.domain("com.corvane.pinback")->set("tapKey", QStringLiteral("shift"));
    EXPECT_TRUE(QFile::exists(home.file("com.corvane.pinback.json")));
    JsonDefaultsStore again(home.path(), QStringLiteral("snagwise"));
    EXPECT_EQ(again.domain("com.corvane.pinback")->stringValue("tapKey"), QStringLiteral("shift"));
    // This store has already loaded the domain, so removal has to drop the copy in memory as well
    // as the file, or the last check would still find tapKey.
    again.removeDomain("com.corvane.pinback");
    EXPECT_FALSE(QFile::exists(home.file("com.corvane.pinback.json")));
    EXPECT_TRUE(again.domain("com.corvane.pinback")->keys().isEmpty());
}

namespace {
// QDir::System is needed because Qt leaves FIFOs and device files out of a listing without it, and
// some of the files set aside are of that kind.
QStringList brokenCopies(const TempHome& home) {
    return QDir(home.path())
        .entryList({"snagwise.json.broken-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
}
} // namespace

TEST(JsonDefaults, OneUnreadableValueCostsOnlyItsKey) {
    TempHome home;
    // 1e400 is beyond a double: Qt's reader refuses the whole document over it.
    ASSERT_TRUE(
        hostile::writeFile(home.file("snagwise.json"),
                           R"({"defaultApp": "codex", "hiddenApps": ["claude"], "shareUsageStats": false,)"
                           R"( "onboardingDone": true, "tapInterval": 1e400, "bad\ud800key": [1e999]})"));
    platform::FakeLog log;
    {
        // Two entries can't be read: tapInterval, and an array holding 1e999 under a key with half
        // a surrogate pair. The four sound ones around them must keep their values,
        // shareUsageStats above all, since false is easily lost to a default.
        JsonDefaultsStore store(home.path(), "snagwise", &log);
        auto& d = store.standard();
        EXPECT_EQ(d.stringValue("defaultApp"), QStringLiteral("codex"));
        EXPECT_EQ(d.arrayValue("hiddenApps"), QVariantList{QStringLiteral("claude")});
        EXPECT_EQ(d.boolValue("shareUsageStats"), false);
        EXPECT_EQ(d.boolValue("onboardingDone"), true);
        // Unlike a value of the wrong type, an unreadable one makes the key count as absent.
        EXPECT_FALSE(d.contains("tapInterval"));
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("Snagwise: settings: the value of \"tapInterval\" in %1 can't be "
                           "read; it reads as its default")
                .arg(home.file("snagwise.json"))))
            << log.lines().join("\n").toStdString();
        // Setting an unrelated key rewrites the whole file, which is the moment the unreadable
        // value could be lost.
        d.set("holdKey", QStringLiteral("shift"));
    }
    EXPECT_TRUE(brokenCopies(home).isEmpty()) << "a file that parses is not set aside";
    EXPECT_TRUE(hostile::readFile(home.file("snagwise.json")).contains("\"tapInterval\": 1e400"))
        << "the unreadable value is written back as it stood";
    JsonDefaultsStore again(home.path(), "snagwise");
    EXPECT_EQ(again.standard().stringValue("holdKey"), QStringLiteral("shift"));
    EXPECT_EQ(again.standard().boolValue("shareUsageStats"), false);
    // A new value takes the place of the preserved text, so the file no longer holds both.
    again.standard().set("tapInterval", 0.5);
    EXPECT_FALSE(hostile::readFile(home.file("snagwise.json")).contains("1e400"))
        << "until the key is set anew";
}

TEST(JsonDefaults, PlainNumbersKeepTheirKind) {
    // Each number reads as a double; it reads as an integer too when it is whole and fits in
    // qint64. The range is tested at its edges: -9223372036854775808 is the lowest that fits, and
    // 9223372036854775808 is one above the highest, so it has only the double.
    const struct {
        const char* json;
        std::optional<qint64> integer;
        std::optional<double> real;
    } cases[] = {
        {"7", 7, 7.0},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), -9223372036854775808.0},
        {"0.45", std::nullopt, 0.45},
        {"3.0", 3, 3.0},
        {"1e300", std::nullopt, 1e300},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"-1e19", std::nullopt, -1e19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        TempHome home;
        ASSERT_TRUE(hostile::writeFile(home.file("snagwise.json"), QByteArray("{\"n\": ") + c.json + "}"));
        JsonDefaultsStore store(home.path(), "snagwise");
        EXPECT_EQ(store.standard().intValue("n"), c.integer);
        EXPECT_EQ(store.standard().doubleValue("n"), c.real);
    }
    // An unsigned number beyond the signed range is kept as the double it is closest to.
    TempHome home;
    JsonDefaultsStore store(home.path(), "snagwise");
    store.standard().set("big", quint64(18446744073709551615ull));
    // The nearest double is 2 to the power 64, and the literal in the next check rounds to the
    // same value, so an exact comparison holds.
    EXPECT_FALSE(store.standard().intValue("big").has_value());
    EXPECT_EQ(store.standard().doubleValue("big"), 18446744073709551615.0);
}

TEST(JsonDefaults, DamagedFilesAreKeptAsideBeforeTheFirstWrite) {
    // make puts the damaged thing at the settings path; asideIsIntact gets the path of the
    // set-aside copy and checks that it is still the same kind of thing, or has the same text or
    // size.
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        std::function<bool(const QString&)> asideIsIntact;
    };
    TempHome elsewhere;
    const QString precious = elsewhere.file("notes.txt");
    ASSERT_TRUE(hostile::writeFile(precious, "my notes"));
    // The links and the FIFO must be moved as they are: copying what they lead to would never end
    // for /dev/zero and would block on the FIFO. The last case is one byte over the limit, the
    // smallest size that is refused, and being sparse it needs hardly any disk space.
    const Case cases[] = {
        {"not JSON", [](const QString& p) { return hostile::writeFile(p, "{\"defaultApp\": \"codex\","); },
         [](const QString& p) { return hostile::readFile(p) == "{\"defaultApp\": \"codex\","; }},
        {"a FIFO", [](const QString& p) { return hostile::makeFifo(p); },
         [](const QString& p) { return hostile::isFifo(p); }},
        {"a link to /dev/zero", [](const QString& p) { return hostile::makeLink("/dev/zero", p); },
         [](const QString& p) { return hostile::isLink(p); }},
        {"a link to a text elsewhere", [&](const QString& p) { return hostile::makeLink(precious, p); },
         [](const QString& p) { return hostile::isLink(p); }},
        {"over the size limit",
         [](const QString& p) { return hostile::makeSparse(p, JsonDefaults::maxFileBytes + 1); },
         [](const QString& p) { return QFileInfo(p).size() == JsonDefaults::maxFileBytes + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString path = home.file("snagwise.json");
        ASSERT_TRUE(c.make(path));
        platform::FakeLog log;
        JsonDefaultsStore store(home.path(), "snagwise", &log); // must not block on the FIFO
        EXPECT_TRUE(store.standard().keys().isEmpty());
        EXPECT_EQ(log.lines().size(), 1) << "the log says why the defaults are used";
        EXPECT_TRUE(brokenCopies(home).isEmpty()) << "nothing moves before something is written";
        // The first write does two things in order: it moves the damaged file aside, then puts a
        // fresh regular file at the path.
        store.standard().set("onboardingDone", true);
        const QStringList aside = brokenCopies(home);
        // An ASSERT, because aside.first() needs an element.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(c.asideIsIntact(home.file(aside.first())));
        EXPECT_TRUE(hostile::isRegular(path));
        EXPECT_EQ(JsonDefaultsStore(home.path(), "snagwise").standard().boolValue("onboardingDone"), true);
        // By now the file at the path is the store's own, so a second write must not set that
        // aside too.
        store.standard().set("tapKey", QStringLiteral("shift"));
        EXPECT_EQ(brokenCopies(home).size(), 1) << "kept aside once";
    }
    // Checked after all cases: reading, moving the link and writing must each have left the linked
    // text alone.
    EXPECT_EQ(hostile::readFile(precious), "my notes");
}

TEST(JsonDefaults, WritesReplaceALinkInsteadOfFollowingIt) {
    // A settings file kept elsewhere and linked in is read through the link; writing
    // puts our own file in its place and leaves the target as it was.
    TempHome home, dotfiles;
    const QString target = dotfiles.file("snagwise.json");
    ASSERT_TRUE(hostile::writeFile(target, R"({"tapKey": "fn"})"));
    ASSERT_TRUE(hostile::makeLink(target, home.file("snagwise.json")));
    // The new file must carry over what was read through the link, not just the key being set. So
    // tapKey has to turn up in the replacement next to holdKey, while the target still holds
    // tapKey alone, byte for byte.
    JsonDefaultsStore store(home.path(), "snagwise");
    EXPECT_EQ(store.standard().stringValue("tapKey"), QStringLiteral("fn"));
    store.standard().set("holdKey", QStringLiteral("shift"));
    EXPECT_EQ(hostile::readFile(target), R"({"tapKey": "fn"})");
    EXPECT_TRUE(hostile::isRegular(home.file("snagwise.json")));
    JsonDefaultsStore again(home.path(), "snagwise");
    EXPECT_EQ(again.standard().stringValue("tapKey"), QStringLiteral("fn"));
    EXPECT_EQ(again.standard().stringValue("holdKey"), QStringLiteral("shift"));
}

TEST(JsonDefaults, AStoreThatCannotBeWrittenIsLoggedOnce) {
    TempHome home;
    // A folder below a regular file cannot be made, whoever runs the test.
    ASSERT_TRUE(hostile::writeFile(home.file("config"), "a file"));
    platform::FakeLog log;
    JsonDefaultsStore store(home.file("config/snagwise"), "snagwise", &log);
    auto& d = store.standard();
    // stored() is true until a write fails, so a store that has written nothing yet does not
    // report trouble.
    EXPECT_TRUE(d.stored());
    d.set("tapKey", QStringLiteral("shift"));
    // The second failure must not add a line: a log entry for each change would flood the log
    // while the folder stays unwritable.
    d.set("holdKey", QStringLiteral("control"));
    EXPECT_FALSE(d.stored());
    EXPECT_EQ(d.stringValue("holdKey"), QStringLiteral("control")) << "kept in memory";
    ASSERT_EQ(log.lines().size(), 1);
    // Only the start of the line is compared; what follows the path is left open.
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Snagwise: settings can't be written to %1")
                                                   .arg(home.file("config/snagwise/snagwise.json"))))
        << log.lines().first().toStdString();
}
