/*
 * Pins the small value types that delivery passes around, then the table that leads from an
 * application to the object delivering to it. The value tests check raw strings in both
 * directions, equality together with hashing, and the JSON form of a project. The table is shared
 * state behind static calls, so a test that replaces an entry also restores it, by installing null
 * or by letting a Scope end. A fake left behind would break tests that expect the built-in class.
 */
#include "core/Failures.h"
#include "core/Settings.h"
#include "delivery/ClaudeCode.h"
#include "delivery/Codex.h"
#include "delivery/Destinations.h"
#include "delivery/Kestrel.h"
#include "platform/fake/FakePlatform.h"
#include "support/ListedDestination.h"

#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

TEST(AppID, CasesRawValuesAndNamesInOrder) {
    const std::array expected{std::tuple{AppID::kestrel, "kestrel", "Kestrel Code"},
                              std::tuple{AppID::codex, "codex", "Codex"},
                              std::tuple{AppID::claude, "claude", "Claude Code"}};
    // Stops the test on a size mismatch, since the loop below indexes allCases by the positions of
    // the expected list.
    ASSERT_EQ(allCases<AppID>().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [app, raw, name] = expected[i];
        EXPECT_EQ(allCases<AppID>()[i], app);
        EXPECT_EQ(rawValue(app), QString::fromUtf8(raw));
        EXPECT_EQ(displayName(app), QString::fromUtf8(name));
        EXPECT_EQ(fromRawValue<AppID>(QString::fromUtf8(raw)), app);
    }
    // Parsing is exact: another letter case, a leading space, an empty text or a spelled-out name
    // gives no value instead of the nearest case.
    for (const char* other : {"Codex", "CLAUDE", "", " kestrel", "kestrel code"})
        EXPECT_FALSE(fromRawValue<AppID>(QString::fromUtf8(other)).has_value()) << other;
}

// The two enums differ in letter case: Source is written capitalised and ClaudeOpenIn in lower
// case, so "terminal" parses as the second but not as the first.
TEST(AgentThread, SourceAndOpenInRawValues) {
    EXPECT_EQ(rawValue(AgentThread::Source::app), "App");
    EXPECT_EQ(rawValue(AgentThread::Source::terminal), "Terminal");
    EXPECT_EQ(fromRawValue<AgentThread::Source>("Terminal"), AgentThread::Source::terminal);
    EXPECT_FALSE(fromRawValue<AgentThread::Source>("terminal").has_value());
    EXPECT_EQ(rawValue(ClaudeOpenIn::app), "app");
    EXPECT_EQ(fromRawValue<ClaudeOpenIn>("terminal"), ClaudeOpenIn::terminal);
}

TEST(AgentThread, EqualAndHashedOverAllFields) {
    AgentThread a{"term:1",
                  AppID::claude,
                  "Fix",
                  "web",
                  "/w",
                  QDateTime::fromSecsSinceEpoch(5),
                  true,
                  false,
                  AgentThread::Source::terminal,
                  "1",
                  42,
                  true};
    AgentThread b = a;
    EXPECT_EQ(a, b);
    // QSet finds duplicates by hash first, so equal threads with different hashes could both end
    // up in a set.
    EXPECT_EQ(qHash(a), qHash(b));
    b.pid = std::nullopt;
    EXPECT_NE(a, b);
    // Clearing pid alone keeps b apart from a, while the second a is a duplicate: three items go
    // in and two remain.
    EXPECT_EQ(QSet<AgentThread>({a, b, a}).size(), 2);
}

TEST(PickProject, JsonRoundTripAndRequiredKeys) {
    const PickProject withID{"Web", "/src/web", QStringLiteral("p1")};
    EXPECT_EQ(PickProject::fromJson(withID.toJson()), withID);
    const PickProject plain{"Web", "/src/web", std::nullopt};
    // An absent ID leaves the key out altogether instead of writing null or an empty text.
    EXPECT_FALSE(plain.toJson().contains("kestrelID")) << "kestrelID is written only when present";

    struct Case {
        const char* json;
        std::optional<PickProject> expected;
    };
    // Unknown keys are ignored and kestrelID may be missing, but name and path must both be there
    // as text. A path of 7 refuses the whole project; it doesn't produce one with an empty path.
    const Case cases[] = {
        {R"({"name":"Web","path":"/src/web"})", plain},
        {R"({"name":"Web","path":"/src/web","extra":1})", plain},
        {R"({"name":"Web","path":"/src/web","kestrelID":"p1"})", withID},
        {R"({"name":"Web"})", std::nullopt},
        {R"({"path":"/src/web"})", std::nullopt},
        {R"({"name":"Web","path":7})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickProject::fromJson(QJsonDocument::fromJson(c.json).object()), c.expected) << c.json;
}

namespace {
// Answers without touching any application. Since send returns the prompt inside its outcome, a
// test can tell that its call arrived here. The class derives from Destination directly, so a cast
// to one of the built-in classes gives null while it is installed.
class FakeDestination : public Destination {
public:
    bool isInstalled() const override { return true; }
    QList<AgentThread> threads() override { return {AgentThread{.id = "t1", .app = AppID::codex}}; }
    SendOutcome send(const PreparedPrompt& p, const AgentThread&) override {
        return SendOutcome::opened(p.prompt);
    }
    SendOutcome start(const PreparedPrompt&, const PickProject&, const QString&, ClaudeOpenIn) override {
        return SendOutcome::sent();
    }
};
} // namespace

TEST(Destinations, BuiltInEntriesAreEachApplicationsOwnDestination) {
    // The cast is made on a pointer because a mismatch then gives null, which the test can report;
    // a cast of the reference would throw.
    EXPECT_NE(dynamic_cast<KestrelDestination*>(&Destinations::forApp(AppID::kestrel)), nullptr);
    EXPECT_NE(dynamic_cast<CodexDestination*>(&Destinations::forApp(AppID::codex)), nullptr);
    EXPECT_NE(dynamic_cast<ClaudeDestination*>(&Destinations::forApp(AppID::claude)), nullptr);
    // Putting nothing in an entry brings the built-in one back.
    Destinations::install(AppID::claude, std::make_shared<FakeDestination>());
    EXPECT_EQ(dynamic_cast<ClaudeDestination*>(&Destinations::forApp(AppID::claude)), nullptr);
    // Also undoes the replacement for tests that run later in the same process.
    Destinations::install(AppID::claude, nullptr);
    EXPECT_NE(dynamic_cast<ClaudeDestination*>(&Destinations::forApp(AppID::claude)), nullptr);
}

TEST(Destinations, ScopeInstallsAndRestores) {
    {
        // The fake stays in the table until the closing brace, so the check for the built-in class
        // has to come after the block.
        Destinations::Scope scope(AppID::codex, std::make_shared<FakeDestination>());
        EXPECT_TRUE(Destinations::forApp(AppID::codex).isInstalled());
        EXPECT_NE(dynamic_cast<ClaudeDestination*>(&Destinations::forApp(AppID::claude)), nullptr)
            << "other entries stay as they were";
        EXPECT_EQ(Destinations::forApp(AppID::codex).send({.prompt = "hi"}, {}), SendOutcome::opened("hi"));
    }
    EXPECT_NE(dynamic_cast<CodexDestination*>(&Destinations::forApp(AppID::codex)), nullptr);
}

TEST(Destinations, CheckInstalledAsksEveryDestinationAndPublishesOnlyRealChanges) {
    FakePlatform fake;
    PlatformScope platform{fake};
    // The test keeps its own pointer so that it can change the answer after the table has been
    // given the same object.
    auto codex = std::make_shared<ListedDestination>(false);
    std::vector<std::unique_ptr<Destinations::Scope>> scopes;
    for (AppID app : allCases<AppID>())
        scopes.push_back(std::make_unique<Destinations::Scope>(
            app, app == AppID::codex ? codex : std::make_shared<ListedDestination>(false)));
    Prefs p;
    int changes = 0;
    QObject::connect(&p, &Prefs::installedAppsChanged, [&] { ++changes; });
    Destinations::checkInstalled(p);
    // No destination reports itself installed, which equals the empty set a new Prefs starts with,
    // so nothing is published.
    EXPECT_EQ(changes, 0);
    codex->installed = true;
    Destinations::checkInstalled(p);
    Destinations::checkInstalled(p);
    // Three checks give one signal: the first finds the set still empty, the second adds codex,
    // and the third finds the same set again.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(p.installedApps(), QSet<AppID>{AppID::codex});
}
