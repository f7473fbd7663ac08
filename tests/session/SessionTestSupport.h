/*
 * Runs a session controller on a fake platform, with input, lookups, pictures and agents all under
 * the test's control. Input goes through send() to the fake tap; the work it sets off waits on
 * fake queues until settle() runs them, so a test can look at the state before and after. Whatever
 * is sent ends up in the scripted destination, and usage events in a list. The panel factory, the
 * usage sink and the reviewable window sets outlive a test, so SetUp replaces or clears them and
 * TearDown puts the factory and the sink back.
 */
#pragma once
#include <QString>

#include "MailWindow.h"
#include "PanelsTestSupport.h"
#include "core/Sender.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "session/ReviewableWindows.h"
#include "session/Session.h"
#include "support/TempHome.h"
#include "telemetry/Telemetry.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

// A face of the floating panel with a fitting size the test knows.
class SizedView : public QWidget {
public:
    explicit SizedView(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }
    // Changes only what sizeHint() answers from now on; Qt is not told that the geometry changed.
    void setFitting(QSize size) { size_ = size; }

private:
    QSize size_;
};

// A destination that answers from a script and records what it was handed. Calls come
// from the "snagwise.send" queue, which the fake runs on the test's thread.
class ScriptedDestination : public Destination {
public:
    bool isInstalled() const override { return true; }
    QList<AgentThread> threads() override {
        // Counted before the error is thrown, so failed reads count as well.
        ++threadReads;
        if (threadsError)
            throw DestinationError(*threadsError);
        return list;
    }
    SendOutcome send(const PreparedPrompt& prompt, const AgentThread& thread) override {
        // Recorded before the answer, so a send that fails still leaves its prompt and thread
        // behind.
        sends.append({prompt, thread.id});
        return answer();
    }
    SendOutcome start(const PreparedPrompt& prompt, const PickProject& project, const QString& title,
                      ClaudeOpenIn openIn) override {
        starts.append({prompt, project, title, openIn});
        return answer();
    }

    struct Sent {
        PreparedPrompt prompt;
        QString threadID;
    };
    struct Started {
        PreparedPrompt prompt;
        PickProject project;
        QString title;
        ClaudeOpenIn openIn;
    };
    QList<AgentThread> list;
    // Thrown by threads() only; sending is steered by failure and outcome.
    std::optional<QString> threadsError;
    std::optional<QString> failure; // thrown as DestinationError by send and start
    SendOutcome outcome = SendOutcome::sent();
    QList<Sent> sends;
    QList<Started> starts;
    int threadReads = 0;

private:
    // A set failure wins over the outcome and stays in force until the test resets it.
    SendOutcome answer() {
        if (failure)
            throw DestinationError(*failure);
        return outcome;
    }
};

// A session on the fakes: one display (1440 × 900, menu bar 25), one window of another
// application with a small accessibility tree, small panel faces, the telemetry client
// started, and a fake destination for every agent application.
class SessionFixture : public ::testing::Test {
protected:
    static constexpr qint64 appPid = MailWindow::pid;
    static constexpr quint64 hold = platform::InputEvent::option;

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the platform is in place before the scopes that rely on it and goes after them.
    QuietWindows quiet;
    TempHome home;
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefs;
    Telemetry::SharedScope telemetry;
    // One object behind all three agents, so a test finds each send in the same place whichever
    // agent it chose.
    std::shared_ptr<ScriptedDestination> destination = std::make_shared<ScriptedDestination>();
    Destinations::Scope kestrel{AppID::kestrel, destination};
    Destinations::Scope codex{AppID::codex, destination};
    Destinations::Scope claude{AppID::claude, destination};
    // Taken while the fixture is being built, before SetUp puts its own factory in.
    SessionController::PanelViewFactory savedFactory = SessionController::panelViewFactory();
    SessionController::UsageSink savedSink = SessionController::usageSink();
    QList<Telemetry::Event> usage;
    // Read when a face is built, so a test can change the sizes up to that moment.
    QSize pillSize{200, 40};
    QSize reviewSize{360, 400};

    platform::FakeAccessibility& ax = fake.fakeAccessibility;
    platform::FakeAccessibility::NodeRef axApp;
    platform::FakeAccessibility::NodeRef axWindow;
    platform::FakeAccessibility::NodeRef article;   // (100, 100, 600, 400)
    platform::FakeAccessibility::NodeRef paragraph; // (120, 150, 400, 60)
    platform::FakeAccessibility::NodeRef button;    // (130, 160, 80, 24) "Save changes"

    std::unique_ptr<SessionController> session;

    void SetUp() override {
        fake.fakeEnv.setHome(home.path());
        {
            // These sets are shared by the whole process and guarded by a lock; ids left by an
            // earlier test would otherwise affect this one.
            std::lock_guard guard(ReviewableWindows::lock());
            ReviewableWindows::ids().clear();
            ReviewableWindows::markedOnly().clear();
        }
        // Captures this fixture, so it must not stay installed after the test; TearDown restores
        // the saved one.
        SessionController::panelViewFactory() = [this](PanelMode mode, SessionController&) -> QWidget* {
            return new SizedView(mode == PanelMode::pill ? pillSize : reviewSize);
        };
        const MailWindow mail = MailWindow::add(fake);
        axApp = mail.app;
        axWindow = mail.window;
        article = mail.article;
        paragraph = mail.paragraph;
        button = mail.button;

        SessionController::usageSink() = [this](const Telemetry::Event& e) { usage.append(e); };
        // Made last, when the home, the windows, the factory and the sink are all ready for it.
        session = std::make_unique<SessionController>();
    }

    void TearDown() override {
        Sender::waitForSaves(); // pictures are written in the background
        // The session goes while the fakes and the sink are still there, and the run after it
        // finishes whatever it left queued.
        session.reset();
        fake.runUntilIdle();
        SessionController::panelViewFactory() = savedFactory;
        SessionController::usageSink() = savedSink;
        // Widgets marked for deletion go now, while the members they may refer to still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Input as the tap delivers it; true when swallowed.
    bool send(const platform::InputEvent& e) { return fake.fakeGlobalInput.send(e); }
    bool holdKey(bool down) {
        // The polled state and the event must agree, so the flags are set before the event is
        // sent.
        fake.fakeGlobalInput.flags = down ? hold : 0;
        return send(platform::FakeGlobalInput::flagsChanged(58, down ? hold : 0, 0));
    }
    bool at(platform::InputEvent::Type type, QPointF p) {
        return send(platform::FakeGlobalInput::mouse(type, p));
    }
    bool move(QPointF p) { return at(platform::InputEvent::Type::mouseMoved, p); }
    bool press(QPointF p) { return at(platform::InputEvent::Type::leftMouseDown, p); }
    bool release(QPointF p) { return at(platform::InputEvent::Type::leftMouseUp, p); }
    bool drag(QPointF p) { return at(platform::InputEvent::Type::leftMouseDragged, p); }
    void click(QPointF p) {
        press(p);
        release(p);
    }
    void settle() { fake.runUntilIdle(); }

    // A started session pointing at p with its lookup done.
    void pointAt(QPointF p) {
        fake.fakeScreens.pointerAt = p;
        // Start and hold are skipped when already in force, so a test can point again within the
        // same session.
        if (!session->active())
            session->start();
        if (!session->holding())
            holdKey(true);
        move(p);
        settle();
    }

    // Returns the name once per matching event, so the size of the list is the number of events.
    QStringList events(const QString& name) const {
        QStringList out;
        for (const auto& e : usage)
            if (e.name == name)
                out << e.name;
        return out;
    }
    // Later matches overwrite earlier ones; without a match the result is empty, so check it
    // before use.
    std::optional<Telemetry::Event> lastEvent(const QString& name) const {
        std::optional<Telemetry::Event> found;
        for (const auto& e : usage)
            if (e.name == name)
                found = e;
        return found;
    }
};
