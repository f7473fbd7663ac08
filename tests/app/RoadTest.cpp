// The whole road on the fakes: the running program's delegate and session controller, from
// the start shortcut to a comment queued on a Codex thread by its command-line tool.
#include "app/AppDelegate.h"
#include "controls/CapsBadgesButtons.h"
#include "core/Sender.h"
#include "core/Settings.h"
#include "delivery/Fixtures.h"
#include "platform/fake/FakePlatform.h"
#include "review/ExpandedPanel.h"
#include "review/PanelView.h"
#include "review/ThreadPicker.h"
#include "session/MailWindow.h"
#include "session/PanelsTestSupport.h"
#include "session/Session.h"
#include "support/Input.h"
#include "support/TempHome.h"
#include "telemetry/Telemetry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The onboarding window is not part of these roads.
class NoOnboarding : public OnboardingHost {
public:
    void show(std::optional<int>, bool) override {}
};

using Type = platform::InputEvent::Type;
// The modifier bit that holdKey() sets while a comment is being marked.
constexpr quint64 hold = platform::InputEvent::option;

// The insert in SetUp names no columns, so the order and number of the thread columns here must
// match its twelve values.
const char* const codexSchema =
    "create table projects(id text primary key, name text);"
    "create table threads(id text primary key, name text, title text, preview text, cwd text,"
    "  recency_at_ms integer, updated_at_ms integer, updated_at integer, archived integer,"
    "  project_id text, attached_thread_parent_id text, source text);";

// Uses the real SessionController, unlike a stubbed session, with a recording script as the Codex
// tool and a small database as its thread list. SetUp only prepares these surroundings; a test
// calls launch() itself, so it can still change them beforehand.
class RoadTest : public ::testing::Test {
protected:
    QuietWindows quiet;
    TempHome home;
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefsScope;
    Telemetry::SharedScope telemetryScope;
    // The sink is shared by the whole process. It is saved when the fixture is built, before SetUp
    // replaces it, and TearDown puts it back for later tests.
    SessionController::UsageSink savedSink = SessionController::usageSink();
    SessionController* session = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    QString codexTool;

    void SetUp() override {
        fake.fakeEnv.setHome(home.path());
        fake.fakeEnv.setValue(QStringLiteral("CODEX_HOME"), home.file(QStringLiteral("codex")));
        QDir().mkpath(home.file(QStringLiteral("codex")));
        SessionController::usageSink() = [](const Telemetry::Event&) {};

        // Codex: its tool where Codex installs it, one listed thread in its state database.
        codexTool = fixtures::writeRecordingTool(home.file(QStringLiteral(".local/bin/codex")));
        {
            // The inner block ends the connection before the program under test opens the same
            // file.
            fixtures::Database db(home.file(QStringLiteral("codex/state_5.sqlite")));
            db.exec(QString::fromUtf8(codexSchema));
            // The recency is the fake clock's present time, so the thread's age is measured on the
            // same clock as the program's. It is not archived and has no parent thread.
            db.exec(QStringLiteral(
                        "insert into threads values('th-42', 'Fix login', '', 'p', '/work/app', %1, 1, 1, 0, "
                        "null, null, 'cli')")
                        .arg(fake.fakeClock.now().toMSecsSinceEpoch()));
        }

        MailWindow::add(fake);

        auto& d = fake.fakeDefaults.fakeStandard();
        d.set("onboardingDone", true);
        Prefs::shared().setHiddenApps({AppID::kestrel, AppID::claude}); // only Codex is offered
        Prefs::shared().setStartMode(StartMode::shortcut);
    }

    // Pending saves are waited for while the session still exists. Only then does the delegate go,
    // followed by its queued work and the objects waiting for a deferred delete.
    void TearDown() override {
        Sender::waitForSaves();
        delegate.reset();
        fake.runUntilIdle();
        SessionController::usageSink() = savedSink;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The session factory notes the raw pointer before it gives ownership away. The popover
    // factory dereferences that pointer, so the session has to be made first.
    void launch() {
        AppDelegate::Parts parts;
        parts.makeSession = [this] {
            auto s = std::make_unique<SessionController>();
            session = s.get();
            return std::unique_ptr<SessionHost>(std::move(s));
        };
        parts.makePopover = [this] { return AppDelegate::makeStatusPopover(session->store()); };
        parts.makeOnboarding = [] {
            return std::unique_ptr<OnboardingHost>(std::make_unique<NoOnboarding>());
        };
        parts.startHub = [] {};
        parts.startTelemetry = [] {};
        parts.flushTelemetry = [] {};
        delegate = std::make_unique<AppDelegate>(parts);
        delegate->applicationDidFinishLaunching();
        fake.runUntilIdle();
    }

    bool input(const platform::InputEvent& e) { return fake.fakeGlobalInput.send(e); }
    // Updates both the flags that can be asked for at any time and the event that reports the
    // change; if the two disagreed, the key would seem held to one reader and released to another.
    void holdKey(bool down) {
        fake.fakeGlobalInput.flags = down ? hold : 0;
        input(platform::FakeGlobalInput::flagsChanged(58, down ? hold : 0, 0));
    }
    // The right click has to come first, as it opens the menu that the title is then chosen from.
    bool choose(const QString& title) {
        fake.fakeStatusItem.click(platform::StatusItem::Click::right);
        return fake.fakeStatusItem.choose(title);
    }
    // Marks the button with a click, types into the card and saves it.
    void markAndSave(const QString& text) {
        fake.fakeScreens.pointerAt = QPointF(140, 165);
        holdKey(true);
        input(platform::FakeGlobalInput::mouse(Type::mouseMoved, QPointF(150, 170)));
        fake.runUntilIdle();
        input(platform::FakeGlobalInput::mouse(Type::leftMouseDown, QPointF(150, 170)));
        input(platform::FakeGlobalInput::mouse(Type::leftMouseUp, QPointF(150, 170)));
        fake.runUntilIdle(); // the screenshot, then the card
        CardModel* card = session->card().model();
        ASSERT_TRUE(card);
        card->setText(text);
        card->save();
        holdKey(false);
        fake.runUntilIdle();
    }
};

} // namespace

TEST_F(RoadTest, FromTheStartShortcutToACodexThread) {
    launch();
    ASSERT_TRUE(session);
    EXPECT_TRUE(fake.fakeGlobalInput.enabled()) << "trust is granted: the tap runs from launch";
    EXPECT_EQ(fake.fakeStatusItem.title, QString());

    // Read from the preferences instead of spelled out, so the test follows the default shortcut
    // if that changes.
    const Shortcut start = *Prefs::shared().startShortcut();
    ASSERT_TRUE(fake.fakeHotKeys.press(start.keyCode, start.carbonModifiers()));
    fake.runUntilIdle();
    ASSERT_TRUE(session->active());

    markAndSave(QStringLiteral("The button is cut off"));
    ASSERT_EQ(session->store().comments().size(), 1);
    // The tray title is a space and the number of comments, and empty again when there are none.
    EXPECT_EQ(fake.fakeStatusItem.title, QStringLiteral(" 1"));

    ASSERT_TRUE(choose(QStringLiteral("Review & send 1…")));
    fake.runUntilIdle(); // the Codex thread list
    PanelModel& model = session->panelModel();
    EXPECT_TRUE(model.expanded());
    EXPECT_EQ(model.tab(), AppID::codex);
    // The list loads asynchronously, so the thread is looked up in the session's data before the
    // panel is searched for its row.
    ASSERT_TRUE(session->threads().thread(AppID::codex, QStringLiteral("th-42")));

    // In the review panel: the Codex thread, then Send.
    auto* view = qobject_cast<PanelView*>(session->panels().reviewHost());
    ASSERT_TRUE(view && view->expandedPanel());
    ExpandedPanel& panel = *view->expandedPanel();
    ThreadList* list = panel.threadPicker()->list();
    // The rectangle is in the viewport's coordinates, which is why the click goes to the viewport
    // and not to the list. It is empty when no such row exists.
    const auto row = list->rowRect(QStringLiteral("th-42"));
    ASSERT_TRUE(row) << "the thread is listed";
    input::click(list->viewport(), row->center());
    EXPECT_EQ(model.selected(), QStringLiteral("th-42"));
    EXPECT_EQ(ExpandedPanel::sendTitle(model, session->store(), session->threads()),
              QStringLiteral("Send 1"));
    ASSERT_TRUE(panel.sendButton()->isEnabled());
    input::click(panel.sendButton());
    fake.runUntilIdle(); // the prompt writer and the tool
    // The tool call and prompt.md are read next, so saves that are still running must be finished
    // first.
    Sender::waitForSaves();

    const auto calls = fixtures::recordedCalls(codexTool);
    ASSERT_EQ(calls.size(), 1);
    ASSERT_EQ(calls[0].args.size(), 5);
    // The first four arguments are fixed by the chosen thread; the fifth is the whole prompt as a
    // single argument, compared with the file below.
    EXPECT_EQ(calls[0].args.mid(0, 4), (QStringList{"queue", "--thread", "th-42", "--message"}));
    const QString prompt = calls[0].args[4];
    EXPECT_TRUE(prompt.contains(QStringLiteral("The button is cut off")));
    // The message is the prompt of the prepared batch, as written into its folder.
    const QStringList folders =
        QDir(home.file(QStringLiteral(".snagwise"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(QString::fromUtf8(fixtures::readAll(home.file(".snagwise/" + folders[0] + "/prompt.md"))),
              prompt);

    // Sending empties the store but leaves the batch folder, which was just read, on disk.
    EXPECT_TRUE(session->store().comments().isEmpty());
    EXPECT_EQ(fake.fakeStatusItem.title, QString());
    // The status quotes the thread's name column; its title column is empty in the database.
    EXPECT_EQ(model.status(), QStringLiteral("Sent to \u201cFix login\u201d."));
}

TEST_F(RoadTest, TheMenusClearIsImmediateThePanelsKeepsAnUndo) {
    launch();
    session->start();
    markAndSave(QStringLiteral("First"));
    ASSERT_TRUE(session->store().folder());
    // Copied before the clear, because the path is needed afterwards to see whether the folder is
    // gone.
    const QString folder = session->store().folder()->toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(folder));

    ASSERT_TRUE(choose(QStringLiteral("Clear comments")));
    fake.runUntilIdle();
    EXPECT_TRUE(session->store().comments().isEmpty());
    EXPECT_FALSE(session->panelModel().undo()) << "no undo from the menu";
    EXPECT_FALSE(QFileInfo::exists(folder)) << "an unused batch folder goes at once";
    EXPECT_EQ(fake.fakeStatusItem.title, QString());

    markAndSave(QStringLiteral("Second"));
    const QString second = session->store().folder()->toLocalFile();
    session->panelModel().onClear(); // the review panel's "Clear"
    fake.runUntilIdle();
    EXPECT_TRUE(session->store().comments().isEmpty());
    ASSERT_TRUE(session->panelModel().undo());
    EXPECT_TRUE(QFileInfo::exists(second)) << "kept while the clear can be undone";
    // Still inside the 6 s in which a clear can be undone, so the comment has to come back.
    fake.advance(5.5);
    session->panelModel().onUndo();
    fake.runUntilIdle();
    EXPECT_EQ(session->store().comments().size(), 1);
    EXPECT_EQ(fake.fakeStatusItem.title, QStringLiteral(" 1"));

    // A second clear opens a period of its own: 6.1 s after it the undo is gone, however long ago
    // the first clear was.
    session->panelModel().onClear();
    fake.advance(6.1);
    EXPECT_FALSE(session->panelModel().undo());
    EXPECT_FALSE(QFileInfo::exists(second)) << "final after 6 s";
}
