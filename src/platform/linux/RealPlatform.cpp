#include "platform/linux/RealPlatform.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/linux/JsonDefaults.h"
#include "platform/linux/LinuxBasics.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/NullBackends.h"
#include "platform/linux/ThreadSerialQueue.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtHttpClient.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtServices.h"
#include "platform/x11/X11Apps.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11Services.h"
#include "platform/x11/X11WindowShapes.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/XSettings.h"
#include "platform/x11/XcbConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

struct RealPlatform::Services {
    // Members are built in the order they are declared, not in the order of this list: log must
    // stay declared above defaults, and env above loginItem, because they are used here. The
    // updater needs dialogs above it for the same reason.
    Services()
        : defaults(platform::JsonDefaultsStore::defaultFolder(), QStringLiteral("snagwise"), &log),
          loginItem(env.executablePath()) {}
    platform::QtClock clock;
    platform::QtScheduler scheduler;
    platform::ThreadSerialQueues queues;
    platform::ProcessEnvironment env;
    platform::SyslogLog log; // before the defaults, which log what they cannot read
    platform::JsonDefaultsStore defaults;
    platform::AutostartLoginItem loginItem;
    platform::LinuxWorkspace workspace;
    platform::QtPasteboard pasteboard;
    platform::QtDialogs dialogs;
    platform::NoFeedUpdater updater{dialogs};
    platform::UnsignedIdentity identity;
    platform::QtHttpClient http;
    platform::NullWindowStack nullWindows;
    platform::NullScreenCapture nullCapture;
    platform::NullAccessibility nullAccessibility;
    platform::NullGlobalInput nullInput;
    platform::NullHotKeys nullHotKeys;
    platform::NullSyntheticInput nullSynthetic;
    platform::NullWindowShapes nullShapes;
    std::unique_ptr<platform::QtScreens> screens;
    std::unique_ptr<platform::QtStatusItem> statusItem;
    // The desktop backends, once attachDesktop() has found them (the connection outlives
    // everything that uses it).
    bool desktopChosen = false;
    std::unique_ptr<platform::x11::Connection> x11;
    std::unique_ptr<platform::x11::X11Input> x11Input;
    std::unique_ptr<platform::x11::X11WindowStack> x11Windows;
    std::unique_ptr<platform::x11::X11ScreenCapture> x11Capture;
    std::unique_ptr<platform::x11::X11SyntheticInput> x11Synthetic;
    std::unique_ptr<platform::x11::X11WindowShapes> x11Shapes;
    std::unique_ptr<platform::x11::XSettings> xsettings;
    std::unique_ptr<platform::atspi::AtspiAccessibility> atspi;
};

// The pointers lead into the heap-held Services, which lives as long as this object. screens and
// statusItem are not set here, as they need the application object; attachDesktop() sets them.
RealPlatform::RealPlatform() : s_(std::make_unique<Services>()) {
    clock = &s_->clock;
    scheduler = &s_->scheduler;
    queues = &s_->queues;
    defaults = &s_->defaults;
    log = &s_->log;
    env = &s_->env;
    loginItem = &s_->loginItem;
    workspace = &s_->workspace;
    pasteboard = &s_->pasteboard;
    dialogs = &s_->dialogs;
    updater = &s_->updater;
    codeIdentity = &s_->identity;
    http = &s_->http;
    windowStack = &s_->nullWindows;
    screenCapture = &s_->nullCapture;
    accessibility = &s_->nullAccessibility;
    globalInput = &s_->nullInput;
    hotKeys = &s_->nullHotKeys;
    syntheticInput = &s_->nullSynthetic;
    windowShapes = &s_->nullShapes;
}

// Defined here because unique_ptr needs the complete Services type to delete it, and the header
// only declares that type.
RealPlatform::~RealPlatform() = default;

// Can be called again: existing screens and status item are kept, and the backends are chosen only
// the first time.
void RealPlatform::attachDesktop() {
    if (!s_->screens)
        s_->screens = std::make_unique<platform::QtScreens>();
    if (!s_->statusItem)
        s_->statusItem = std::make_unique<platform::QtStatusItem>();
    screens = s_->screens.get();
    statusItem = s_->statusItem.get();
    chooseDesktopBackends();
}

// Marking needs an X11 session (global input, the window stack, pictures of the screen)
// and the accessibility bus (the elements under the pointer). Whatever is missing keeps
// its null stand-in: the program runs without marking, as it does without permissions.
void RealPlatform::chooseDesktopBackends() {
    if (s_->desktopChosen)
        return;
    // Set before anything is tried, so a backend that fails to open is not tried again by a later
    // call.
    s_->desktopChosen = true;
    QStringList missing;
    // One ratio for the whole desktop, read once: Qt works in logical pixels, X11 in physical
    // ones. The callbacks below capture it by value.
    const double scale = qApp ? qApp->devicePixelRatio() : 1.0;
    // Asks which platform plugin Qt runs on, not whether an X server can be reached: under Wayland
    // one may be there through XWayland, but it is not used.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        s_->x11 = platform::x11::Connection::open();
    if (s_->x11) {
        s_->x11->setScale(scale);
        s_->x11Input = std::make_unique<platform::x11::X11Input>(*s_->x11);
        s_->x11Windows = std::make_unique<platform::x11::X11WindowStack>(*s_->x11);
        s_->x11Capture = std::make_unique<platform::x11::X11ScreenCapture>(
            *s_->x11, *s_->screens, QCoreApplication::applicationPid());
        s_->x11Synthetic = std::make_unique<platform::x11::X11SyntheticInput>(*s_->x11);
        windowStack = s_->x11Windows.get();
        screenCapture = s_->x11Capture.get();
        hotKeys = s_->x11Input.get();
        syntheticInput = s_->x11Synthetic.get();
        s_->x11Shapes = std::make_unique<platform::x11::X11WindowShapes>(*s_->x11, s_->scheduler);
        windowShapes = s_->x11Shapes.get();
        if (s_->x11Input->available())
            globalInput = s_->x11Input.get();
        else
            missing << QStringLiteral("the X server has no XInput 2");
        // The callbacks below keep this raw pointer. The connection is never replaced once chosen,
        // so the pointer holds as long as Services keeps it.
        platform::x11::Connection* connection = s_->x11.get();
        platform::x11::attachDisplay(s_->workspace, *connection);
        // Assigns and tests in one step; if no settings object can be opened, the workspace gets
        // no animation callback.
        if ((s_->xsettings = platform::x11::XSettings::open())) {
            platform::x11::XSettings* xsettings = s_->xsettings.get();
            // Three answers are possible: no value without a running manager, false for a
            // published 0, and true for another number or for a missing entry.
            s_->workspace.setAnimationSetting([xsettings]() -> std::optional<bool> {
                if (!xsettings->managerRunning())
                    return std::nullopt;
                // A manager that does not publish it leaves GTK's default: animations on.
                return xsettings->integer("Gtk/EnableAnimations").value_or(1) != 0;
            });
        }
        if (s_->statusItem) {
            // X11 window ids have 32 bits, so the cast loses nothing. If no position is found, the
            // status item falls back to the geometry Qt reports.
            s_->statusItem->setLocator([connection, scale](quintptr window) {
                return platform::x11::rootPosition(*connection, quint32(window), scale);
            });
            // The glyph is tinted for the tray it sits in, as a menu bar tints a template.
            s_->statusItem->setLookSource([connection, scale](const QRect& icon) {
                platform::TrayLook look;
                look.text = platform::x11::trayTextColour(*connection);
                // An empty rectangle means the icon's place is not known yet, so the panel colour
                // stays unset. For an icon 24 wide at x 100 the sample is taken at x 99, and at x
                // 124 if the first gives no colour, both at mid height.
                if (!icon.isEmpty()) {
                    // Just beside the icon: the panel, not the icon's own drawing.
                    look.panel = platform::x11::screenColour(
                        *connection, QPoint(icon.left() - 1, icon.center().y()), scale);
                    if (!look.panel)
                        look.panel = platform::x11::screenColour(
                            *connection, QPoint(icon.right() + 1, icon.center().y()), scale);
                }
                // trayTint() falls back to this only when neither a text colour nor a panel colour
                // was found.
                look.darkScheme = platform::desktopSchemeIsDark();
                return look;
            });
        }
    } else {
        missing << QStringLiteral("no X11 display");
    }
    // Tried whether or not X11 was found, since the bus does not depend on the display; each
    // missing service is listed by itself.
    if ((s_->atspi = platform::atspi::AtspiAccessibility::open(scale)))
        accessibility = s_->atspi.get();
    else
        missing << QStringLiteral("the accessibility bus does not answer");
    // All reasons go into one log line, such as "marking is off: no X11 display, the accessibility
    // bus does not answer".
    if (!missing.isEmpty())
        sys::logLine(QStringLiteral("marking is off: ") + missing.join(QStringLiteral(", ")));
}
