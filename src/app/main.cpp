#include "app/AppDelegate.h"
#include "app/QuitSignals.h"
#include "core/Migration.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/Channel.h"
#include "delivery/Destinations.h"
#include "harness/Debug.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/linux/RealPlatform.h"
#include "session/ReviewableWindows.h"
#include "session/Session.h"
#include "telemetry/Telemetry.h"

#include <QApplication>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    // The channel server decides first: Claude Code starts us with --channel and
    // expects MCP on standard input and output, with no display and no settings.
    if (argc >= 2 && std::strcmp(argv[1], "--channel") == 0) {
        const int status = Channel::runServer();
        std::fflush(nullptr);
        _exit(status); // the relay thread may still block in a read
    }

    // The harness reads and writes through the real services, so they come first; it
    // makes the application object itself for the options that need one.
    RealPlatform platform;
    Platform::setCurrent(&platform);

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (Debug::handle(args)) {
        std::fflush(nullptr);
        return 0;
    }

    Migration::run();
    Sender::secureRoot(); // after the migration, which may have moved a folder into place

    // Uninstalls the platform only once the application and everything the delegate made
    // have ended: on their way out they unregister hot keys and the tray item through it.
    struct Uninstall {
        ~Uninstall() { Platform::setCurrent(nullptr); }
    } uninstall;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Snagwise"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform.attachDesktop();

    AppDelegate::Parts parts;
    SessionController* controller = nullptr; // made first, by the delegate's constructor
    parts.makeSession = [&controller] {
        // The review panel's first tab and its app tabs read what is installed.
        Destinations::checkInstalled(Prefs::shared());
        auto session = std::make_unique<SessionController>();
        controller = session.get();
        return std::unique_ptr<SessionHost>(std::move(session));
    };
    parts.makePopover = [&controller] { return AppDelegate::makeStatusPopover(controller->store()); };
    parts.makeOnboarding = [] {
        auto onboarding = std::make_unique<OnboardingWindow>();
        onboarding->onWindowMade = [](QWidget* window) { ReviewableWindows::add(window); };
        return std::unique_ptr<OnboardingHost>(std::move(onboarding));
    };
    parts.startHub = [] { Channel::Hub::shared().start(true); };
    parts.startTelemetry = [] { Telemetry::shared().start(); };
    parts.flushTelemetry = [] { Telemetry::shared().flushOnQuit(); };
    parts.quit = [] { QCoreApplication::quit(); };
    AppDelegate delegate(parts);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    // A logout, `kill` or a closed terminal quits as the menu's Quit does.
    QuitSignals quitSignals([&delegate] { delegate.perform(StatusAction::quit); });
    QMetaObject::invokeMethod(
        &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); }, Qt::QueuedConnection);
    const int status = app.exec();
    // A normal quit takes the channel socket away with it (when it is still ours).
    Channel::Hub::shared().stop();
    return status;
}
