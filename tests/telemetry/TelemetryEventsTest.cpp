/*
 * Checks the parts of Telemetry that work without a running client: making events, turning errors
 * into codes, encoding and decoding, the queue file, and the facts about the installation. An
 * event takes one of two paths here: through encodeQueue and write to a file and back through
 * readQueue, or through payload and encode to the bytes of a post. The two formats differ, as the
 * queue keeps event ids and escapes slashes while the payload does neither. The fake platform
 * supplies the clock, the defaults and the environment, and has to be in place before an event is
 * made.
 */
#include "core/Failures.h"
#include "platform/BuildConfig.h"
#include "platform/fake/FakePlatform.h"
#include "support/HostileFiles.h"
#include "support/TempHome.h"
#include "telemetry/Telemetry.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

using Value = Telemetry::Value;
using Event = Telemetry::Event;

namespace {

// The order of the members matters: the platform must exist before the scope installs it, and the
// scope is undone before the platform goes away. The defaults refer into that same platform.
struct EventsTest : ::testing::Test {
    FakePlatform fake;
    PlatformScope scope{fake};
    platform::FakeDefaults& defaults = fake.fakeDefaults.fakeStandard();
};

// Fixed facts for the payload test, so its result doesn't depend on the machine. The values are
// given by position and must follow the order of Info's fields.
Telemetry::Info sampleInfo() {
    return {QStringLiteral("5b1f6c1e-0c1a-4c55-9d38-2a2b0f6b7c11"),
            QStringLiteral("1.2.0"),
            QStringLiteral("42"),
            QStringLiteral("12"),
            QStringLiteral("x86_64"),
            QStringLiteral("dev")};
}

// Builds a queue of one event in which only props varies, so a decoding failure can be put down to
// props. The id is in upper case on purpose, as decoding accepts either case.
QByteArray queueWith(const QString& propsJson) {
    return QStringLiteral(
               R"([{"id":"5B1F6C1E-0C1A-4C55-9D38-2A2B0F6B7C11","name":"x","ts":"2026-03-14T12:00:00Z","props":%1}])")
        .arg(propsJson)
        .toUtf8();
}

} // namespace

TEST_F(EventsTest, ErrorCodesFollowTheRulesInOrder) {
    // The pointers keep the real exception type behind the base class, and errorCode must find it
    // from a plain std::exception. Type decides first: "Can't find kestrel." in a CLIError is
    // kestrel_cli, although the same opening in a DestinationError gives tool_not_found. Text is
    // then compared exactly, including case and punctuation, so an exclamation mark turns
    // no_comments into write_failed and a lower-case "can't find" falls back to
    // destination_failed. Only the posix domain puts its number in the code.
    const struct {
        std::shared_ptr<std::exception> error;
        const char* code;
    } cases[] = {
        {std::make_shared<Sender::Failure>("There are no comments yet."), "no_comments"},
        {std::make_shared<Sender::Failure>("There are no comments yet!"), "write_failed"},
        {std::make_shared<Sender::Failure>("Can't write /tmp/x."), "write_failed"},
        {std::make_shared<DestinationError>("Can't find the claude command."), "tool_not_found"},
        {std::make_shared<DestinationError>("Can't make the Codex link."), "bad_link"},
        {std::make_shared<DestinationError>("kestrel thread send failed (1)."), "destination_failed"},
        {std::make_shared<DestinationError>("can't find lower case"), "destination_failed"},
        {std::make_shared<Kestrel::CLIError>("Can't find kestrel."), "kestrel_cli"},
        {std::make_shared<ScreenCapturer::Failure>("Screen capture is not available."), "screen_capture"},
        {std::make_shared<CancelledError>(), "cancelled"},
        {std::make_shared<SystemError>(SystemError::Domain::posix, 2, "missing"), "posix_2"},
        {std::make_shared<SystemError>(SystemError::Domain::other, 7, "other"), "unknown"},
        {std::make_shared<UserFacingError>("plain"), "unknown"},
        {std::make_shared<std::runtime_error>("plain"), "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Telemetry::errorCode(*c.error), QString::fromLatin1(c.code)) << c.error->what();
}

TEST_F(EventsTest, ErrorCodeIsCutToFortyCharacters) {
    // The lowest long long has 20 characters with its sign, so with the six of "posix_" the code
    // is 26 long and is not cut.
    const SystemError huge(SystemError::Domain::posix, std::numeric_limits<long long>::min(), "x");
    // The longest code a number can make still fits; the cut shows on the version text.
    EXPECT_EQ(Telemetry::errorCode(huge), QStringLiteral("posix_-9223372036854775808"));
    EXPECT_LE(Telemetry::errorCode(huge).size(), 40);
    const Event e = Event::updateInstalled(QString(45, QLatin1Char('v')));
    EXPECT_EQ(e.props.value(QStringLiteral("from_version")).toString(), QString(40, QLatin1Char('v')));
}

TEST_F(EventsTest, SessionEndRoundsHalvesAwayAndNeverBelowZero) {
    // 2.5 must give 3, where rounding halves to even would give 2. -0.6 rounds to -1 and is then
    // raised to 0. 1e30 and NaN have no qint64 value, and converting them directly is undefined in
    // C++, so they need their own results: the largest qint64 and 0.
    const struct {
        double duration;
        qint64 seconds;
    } cases[] = {{184.4, 184},
                 {2.5, 3},
                 {0.4, 0},
                 {0.5, 1},
                 {-3, 0},
                 {-0.6, 0},
                 {1e30, std::numeric_limits<qint64>::max()},
                 {std::nan(""), 0}};
    for (const auto& c : cases) {
        const Event e = Event::sessionEnd(3, c.duration, true);
        EXPECT_EQ(e.name, QStringLiteral("session_end"));
        EXPECT_EQ(e.props.value(QStringLiteral("duration_s")), Value::ofInt(c.seconds)) << c.duration;
        // The same three properties are present whatever the duration, even when it had to be
        // replaced.
        EXPECT_EQ(e.props.keys(), (QStringList{"comments", "duration_s", "sent"}));
    }
}

TEST_F(EventsTest, SendCarriesTheErrorCodeOnlyWhenItFailed) {
    // Success is expressed by leaving out the error argument: ok becomes true and there is no
    // "error" property at all, rather than an empty one.
    const Event ok = Event::send(AppID::claude, 3, 2);
    EXPECT_EQ(ok.name, QStringLiteral("send"));
    EXPECT_EQ(ok.props.keys(), (QStringList{"comments", "destination", "ok", "screenshots"}));
    EXPECT_EQ(ok.props.value("destination"), Value::ofString("claude"));
    EXPECT_EQ(ok.props.value("ok"), Value::ofBool(true));
    EXPECT_EQ(ok.props.value("screenshots"), Value::ofInt(2));
    // The message opens with "Can't find", so it is reduced to tool_not_found. Only the code goes
    // into the event, not the text of the message.
    const DestinationError err(
        QStringLiteral("Can't find Codex's command-line tool. Is the codex command installed?"));
    // Passing an error is what makes ok false. The pointer is to the base exception type, so
    // errorCode still has to recognise the DestinationError behind it.
    const Event failed = Event::send(AppID::codex, 2, 0, &err);
    EXPECT_EQ(failed.props.value("destination"), Value::ofString("codex"));
    EXPECT_EQ(failed.props.value("ok"), Value::ofBool(false));
    EXPECT_EQ(failed.props.value("error"), Value::ofString("tool_not_found"));
    EXPECT_EQ(Event::send(AppID::kestrel, 1, 1).props.value("destination"), Value::ofString("kestrel"));
}

TEST_F(EventsTest, EventsCarryAFreshIdAndAUtcStamp) {
    // 13:00:00.750 at an offset of 3600 seconds is 12:00:00.750 UTC. The stamp drops the 750
    // milliseconds; rounding would have given 12:00:01.
    fake.fakeClock.setNow(QDateTime(QDate(2026, 12, 1), QTime(13, 0, 0, 750), QTimeZone(3600)));
    const Event a = Event::launch();
    const Event b = Event::launch();
    // The fake clock stands still between the two calls, so ids can't be derived from the time
    // alone.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.ts, QStringLiteral("2026-12-01T12:00:00Z"));
    EXPECT_TRUE(a.props.isEmpty());
    const Event p = Event::permissions(true, false);
    EXPECT_EQ(p.props.value(QStringLiteral("accessibility")), Value::ofBool(true));
    EXPECT_EQ(p.props.value(QStringLiteral("screen_recording")), Value::ofBool(false));
}

TEST_F(EventsTest, ValuesDecodeBooleanThenIntegerThenText) {
    // Each value keeps its JSON kind: true must not become 1, and the text "3" must not become the
    // number 3.
    const auto events = Telemetry::decodeQueue(queueWith(R"({"b":true,"i":3,"s":"3","n":-7})"));
    ASSERT_EQ(events.size(), 1);
    const auto& props = events[0].props;
    EXPECT_EQ(props.value("b"), Value::ofBool(true));
    EXPECT_EQ(props.value("i"), Value::ofInt(3));
    EXPECT_EQ(props.value("s"), Value::ofString("3"));
    EXPECT_EQ(props.value("n"), Value::ofInt(-7));
    // Equality compares the kind as well as the content, without which the checks above could pass
    // on a wrongly decoded value.
    EXPECT_FALSE(Value::ofInt(1) == Value::ofBool(true));
    EXPECT_FALSE(Value::ofString("3") == Value::ofInt(3));
}

TEST_F(EventsTest, OneBadElementEmptiesTheWholeQueue) {
    // The control case: the same event with valid props decodes, so the failures below come from
    // what was changed.
    const QByteArray good = queueWith("{}");
    ASSERT_EQ(Telemetry::decodeQueue(good).size(), 1);
    // The first five have bad props: a fraction, null, an array and an object as values, then
    // props that is itself an array. The next five break one field each: an id that is no UUID, an
    // id in braces, a missing name, missing props and a name that isn't text. The rest are not an
    // array of events at all. The id in braces needs a check of its own, because QUuid's parser
    // accepts that form.
    const QByteArray bad[] = {
        queueWith(R"({"x":1.5})"),
        queueWith(R"({"x":null})"),
        queueWith(R"({"x":[1]})"),
        queueWith(R"({"x":{"y":1}})"),
        queueWith(R"([])"),
        R"([{"id":"not-a-uuid","name":"x","ts":"t","props":{}}])",
        R"([{"id":"{5b1f6c1e-0c1a-4c55-9d38-2a2b0f6b7c11}","name":"x","ts":"t","props":{}}])",
        R"([{"id":"5b1f6c1e-0c1a-4c55-9d38-2a2b0f6b7c11","ts":"t","props":{}}])",
        R"([{"id":"5b1f6c1e-0c1a-4c55-9d38-2a2b0f6b7c11","name":"x","ts":"t"}])",
        R"([{"id":"5b1f6c1e-0c1a-4c55-9d38-2a2b0f6b7c11","name":3,"ts":"t","props":{}}])",
        R"({"id":"x"})",
        "[",
        "",
    };
    for (const QByteArray& bytes : bad) {
        QByteArray two = good;
        EXPECT_TRUE(Telemetry::decodeQueue(bytes).isEmpty()) << bytes.constData();
        // A bad element after a good one still empties the queue.
        if (bytes.startsWith("[{")) {
            // Joins the two arrays: the closing bracket of the good one and the opening bracket of
            // the bad one are dropped, giving [good,bad]. A decoder that kept what it had read
            // before the fault would return one event here.
            two.chop(1);
            two += "," + bytes.mid(1);
            EXPECT_TRUE(Telemetry::decodeQueue(two).isEmpty()) << two.constData();
        }
    }
}

TEST_F(EventsTest, QueueFileRoundTripsAndIsRemovedWhenEmpty) {
    TempHome home;
    // Neither folder exists yet, so write has to create the whole path.
    const QString path = home.file(QStringLiteral("deep/er/telemetry-queue.json"));
    // Between them the events have no properties, number and boolean properties, and a text with a
    // slash.
    QList<Event> events{Event::launch(), Event::sessionEnd(2, 9.6, false),
                        Event::updateInstalled("1.0/beta")};
    Telemetry::write(Telemetry::encodeQueue(events), path);
    ASSERT_TRUE(QFileInfo::exists(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The queue file writes a slash as \/, which is valid JSON and reads back as a plain slash.
    // The payload must not do this, so the two encoders can't simply be swapped.
    EXPECT_TRUE(bytes.contains(R"(1.0\/beta)")) << bytes.constData();

    const QList<Event> back = Telemetry::readQueue(path);
    ASSERT_EQ(back.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].id, events[i].id);
        EXPECT_EQ(back[i].name, events[i].name);
        EXPECT_EQ(back[i].ts, events[i].ts);
        EXPECT_EQ(back[i].props, events[i].props);
    }
    // An empty list encodes to no value rather than to "[]", and write takes no value as the order
    // to remove the file. Together they keep an empty queue from leaving a file behind.
    EXPECT_FALSE(Telemetry::encodeQueue({}).has_value());
    Telemetry::write(Telemetry::encodeQueue({}), path);
    EXPECT_FALSE(QFileInfo::exists(path));
    Telemetry::write(std::nullopt, path); // no file: nothing to report
    EXPECT_TRUE(Telemetry::readQueue(path).isEmpty());
}

TEST_F(EventsTest, InstallIDIsStoredOnceInLowerCase) {
    const QString key = QStringLiteral("telemetryInstallID");
    const QString first = Telemetry::installID(defaults);
    // The canonical UUID form without braces: groups of 8, 4, 4, 4 and 12 lower-case hex digits.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$").match(first).hasMatch())
        << first.toStdString();
    EXPECT_EQ(defaults.stringValue(key), first);
    EXPECT_EQ(Telemetry::installID(defaults), first);

    const QString upper = QStringLiteral("5B1F6C1E-0C1A-4C55-9D38-2A2B0F6B7C11");
    defaults.set(key, upper);
    // An upper-case id is still valid, so it is lowered for the caller only. Replacing it would
    // make this installation count as a new one.
    EXPECT_EQ(Telemetry::installID(defaults), upper.toLower());
    EXPECT_EQ(defaults.stringValue(key), upper); // not rewritten

    for (const QVariant& invalid :
         {QVariant(QStringLiteral("hello")), QVariant(qint64(5)), QVariant(QString())}) {
        // A stored value that is no UUID is replaced by a new id, which is stored so that later
        // calls agree. The 36 characters are 32 hex digits and 4 dashes.
        defaults.set(key, invalid);
        const QString fresh = Telemetry::installID(defaults);
        EXPECT_EQ(fresh.size(), 36);
        EXPECT_EQ(defaults.stringValue(key), fresh);
    }
}

TEST_F(EventsTest, VersionChangeReportsOnlyARealChange) {
    const QString key = QStringLiteral("telemetryLastVersion");
    // With no stored version there is nothing to compare, so no update is reported, but the
    // current version is stored for the next call.
    EXPECT_EQ(Telemetry::versionChange(defaults, "1.0"), std::nullopt);
    EXPECT_EQ(defaults.stringValue(key), QStringLiteral("1.0"));
    // Counting writes shows that an unchanged version is not stored again, which the stored value
    // alone couldn't tell.
    const int writes = defaults.writes(key);
    EXPECT_EQ(Telemetry::versionChange(defaults, "1.0"), std::nullopt);
    EXPECT_EQ(defaults.writes(key), writes);
    // The result is the previous version, the value updateInstalled takes. The new one is stored
    // in the same call, so a change is reported once and the caller must not drop the result.
    EXPECT_EQ(Telemetry::versionChange(defaults, "1.1"), QStringLiteral("1.0"));
    EXPECT_EQ(defaults.stringValue(key), QStringLiteral("1.1"));
}

TEST_F(EventsTest, PayloadIsCompactSortedAndKeepsSlashes) {
    QList<Event> events{Event::make("launch"), Event::updateInstalled("0.9/rc"),
                        Event::make("x", {{"zeta", Value::ofInt(1)}, {"alpha", Value::ofBool(false)}})};
    const Telemetry::Payload p = Telemetry::payload(events, sampleInfo());
    ASSERT_EQ(p.events.size(), 3);
    EXPECT_EQ(p.events[1].name, QStringLiteral("update_installed"));
    const QByteArray bytes = Telemetry::encode(p, false);
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(R"(\/)"));
    EXPECT_TRUE(bytes.contains("0.9/rc"));
    // The event id serves the local queue only and is left out of what is sent.
    EXPECT_FALSE(bytes.contains(events[0].id.toString(QUuid::WithoutBraces).toUtf8()));
    const QString text = QString::fromUtf8(bytes);
    QStringList order{"\"app_version\"", "\"arch\"",       "\"build\"",     "\"channel\"",
                      "\"events\"",      "\"install_id\"", "\"os_version\""};
    // Starting at -1 lets the first key sit anywhere from position 0. Each later key must be found
    // further on, and a missing one fails too, as indexOf then gives -1.
    qsizetype at = -1;
    for (const QString& k : order) {
        const qsizetype next = text.indexOf(k);
        EXPECT_GT(next, at) << k.toStdString();
        at = next;
    }
    // zeta was given first but alpha is written first, so sorting also reaches into props. The
    // text also pins the event's own fields to name, props and ts.
    EXPECT_TRUE(text.contains(QStringLiteral(R"({"name":"x","props":{"alpha":false,"zeta":1},"ts":")")));
    const QByteArray pretty = Telemetry::encode(p, true);
    EXPECT_TRUE(pretty.contains('\n'));
    // Both forms parse to the same document, so the readable one differs in white space only.
    EXPECT_EQ(QJsonDocument::fromJson(pretty), QJsonDocument::fromJson(bytes));
}

TEST_F(EventsTest, InstallationFacts) {
    // Without a version or build from the platform both fall back to "0", so the payload fields
    // are never blank.
    fake.fakeEnv.setAppVersion(QString());
    fake.fakeEnv.setAppBuild(QString());
    EXPECT_EQ(Telemetry::appVersion(), QStringLiteral("0"));
    EXPECT_EQ(Telemetry::build(), QStringLiteral("0"));
    fake.fakeEnv.setAppVersion(QStringLiteral("1.4.2"));
    EXPECT_EQ(Telemetry::appVersion(), QStringLiteral("1.4.2"));

    // Values may be bare or in either kind of quotes. A third part is cut, so 3.19.1 gives 3.19,
    // while a lone 12 stays 12 in this one-argument form. A missing or non-numeric VERSION_ID
    // gives "0".
    const struct {
        const char* osRelease;
        const char* version;
    } os[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", "12"},
        {"NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "22.04"},
        {"VERSION_ID=3.19.1\n", "3.19"},
        {"VERSION_ID='39'\n", "39"},
        {"NAME=Arch\nBUILD_ID=rolling\n", "0"},
        {"VERSION_ID=\"rolling\"\n", "0"},
    };
    for (const auto& c : os)
        EXPECT_EQ(Telemetry::osVersionFrom(QString::fromLatin1(c.osRelease)), QString::fromLatin1(c.version))
            << c.osRelease;

    // os_version is always major.minor: Debian's os-release names the major release only,
    // its own version file the point release.
    const struct {
        const char* osRelease;
        const char* versionFile;
        const char* version;
    } withFile[] = {
        {"ID=debian\nVERSION_ID=\"12\"\n", "12.11\n", "12.11"},
        {"ID=debian\nVERSION_ID=\"12\"\n", "", "12.0"},
        {"ID=debian\nVERSION_ID=\"12\"\n", "13.1\n", "12.0"}, // a file of another release
        {"ID=debian\nVERSION_ID=\"12\"\n", "trixie/sid\n", "12.0"},
        {"ID=ubuntu\nVERSION_ID=\"22.04\"\n", "bookworm/sid\n", "22.04"},
        {"ID=fedora\nVERSION_ID=39\n", "", "39.0"},
        {"ID=arch\nBUILD_ID=rolling\n", "", "0"},
    };
    // The version file counts only when its major number matches VERSION_ID: 12.11 refines 12, but
    // 13.1 doesn't and the result is 12.0. Text such as trixie/sid is no number and is passed over
    // as well. Ubuntu's 22.04 already has a minor part and stays as it is, and with no VERSION_ID
    // the result is "0" without an added ".0".
    for (const auto& c : withFile)
        EXPECT_EQ(
            Telemetry::osVersionFrom(QString::fromLatin1(c.osRelease), QString::fromLatin1(c.versionFile)),
            QString::fromLatin1(c.version))
            << c.osRelease << " + " << c.versionFile;
    EXPECT_EQ(Telemetry::versionFileFor(QStringLiteral("NAME=x\nID=debian\n")),
              QStringLiteral("/etc/debian_version"));
    // An ID containing path characters yields no file name, so the content of os-release can't
    // lead the reader outside the expected place.
    EXPECT_EQ(Telemetry::versionFileFor(QStringLiteral("ID=\"../../x\"\n")), std::nullopt);
    EXPECT_EQ(Telemetry::versionFileFor(QStringLiteral("VERSION_ID=1\n")), std::nullopt);
    EXPECT_TRUE(Telemetry::osVersion().contains(QLatin1Char('.'))) << Telemetry::osVersion().toStdString();

    EXPECT_EQ(Telemetry::arch(), QStringLiteral("x86_64"));
    // A release needs both the installed location and a true second argument; missing either one
    // gives dev.
    EXPECT_EQ(Telemetry::channelFor("/usr/bin/snagwise", true), QStringLiteral("dev"));
    EXPECT_EQ(Telemetry::channelFor("/Applications/Snagwise", false), QStringLiteral("dev"));
    EXPECT_EQ(Telemetry::channelFor("/Applications/Snagwise", true), QStringLiteral("release"));
    EXPECT_EQ(Telemetry::channel(), QStringLiteral("dev"));
}

TEST_F(EventsTest, EnvironmentSwitchIsExactlyOne) {
    EXPECT_FALSE(Telemetry::disabledByEnvironment());
    // The value is compared whole, without trimming or reading other words as yes, so even " 1"
    // leaves telemetry on.
    for (const char* v : {"0", "true", "yes", " 1", ""}) {
        fake.fakeEnv.setValue("SNAGWISE_NO_TELEMETRY", QString::fromLatin1(v));
        EXPECT_FALSE(Telemetry::disabledByEnvironment()) << v;
    }
    fake.fakeEnv.setValue("SNAGWISE_NO_TELEMETRY", "1");
    EXPECT_TRUE(Telemetry::disabledByEnvironment());
}

// Passes for either kind of build: without a host there must be no endpoint, and with one the
// address must use https.
TEST_F(EventsTest, BuildsFromThisRepositoryHaveNoEndpoint) {
    // The statistics host is a build setting, empty unless a build names one.
    if (BuildConfig::statsHost().isEmpty())
        EXPECT_TRUE(Telemetry::endpoint().isEmpty());
    else
        EXPECT_EQ(Telemetry::endpoint().scheme(), QStringLiteral("https"));
}

TEST_F(EventsTest, QueueFileIsOnlyEverARegularFileOfOurOwn) {
    TempHome home, elsewhere;
    const QString path = home.file("telemetry-queue.json");
    // encodeQueue gives no value for an empty list, so taking the value directly is valid only
    // because there is an event in it.
    const QByteArray queue = *Telemetry::encodeQueue({Event::launch()});

    // Readers that would block or read without end see an empty queue at once.
    ASSERT_TRUE(hostile::makeFifo(path));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    EXPECT_TRUE(Telemetry::readQueue(path).isEmpty());
    QFile::remove(path);
    ASSERT_TRUE(hostile::makeLink("/dev/zero", path));
    // The link leads to a device that never reports an end, so reading until the end would not
    // finish.
    EXPECT_TRUE(Telemetry::readQueue(path).isEmpty());
    QFile::remove(path);
    // One byte over the limit is enough to be refused. The file is sparse, so the test doesn't
    // have to fill the disk with that size.
    ASSERT_TRUE(hostile::makeSparse(path, Telemetry::maxQueueFileBytes + 1));
    EXPECT_TRUE(Telemetry::readQueue(path).isEmpty());
    QFile::remove(path);

    // A link to a file elsewhere is replaced by the queue, never written through, and
    // removing the queue removes only the link.
    const QString target = elsewhere.file("bashrc");
    ASSERT_TRUE(hostile::writeFile(target, "export PATH=/usr/bin\n"));
    ASSERT_TRUE(hostile::makeLink(target, path));
    Telemetry::write(queue, path);
    EXPECT_EQ(hostile::readFile(target), "export PATH=/usr/bin\n");
    // The path now holds a file of its own, so write must put a new file in place of the link
    // instead of opening the path, which would follow it.
    EXPECT_TRUE(hostile::isRegular(path));
    EXPECT_EQ(Telemetry::readQueue(path).size(), 1);
    QFile::remove(path);
    ASSERT_TRUE(hostile::makeLink(target, path));
    // Removal acts on the name itself. The target still has its text afterwards.
    Telemetry::write(std::nullopt, path);
    EXPECT_FALSE(hostile::isLink(path));
    EXPECT_EQ(hostile::readFile(target), "export PATH=/usr/bin\n");
}
