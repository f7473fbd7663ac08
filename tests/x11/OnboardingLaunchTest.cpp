// A first launch of the whole program on a real desktop: the welcome window opens by itself,
// and "Show Welcome…" in the tray menu opens it again after it was closed.
#include "DesktopFixture.h"
#include "WindowManager.h"
#include "app/AppDelegate.h"
#include "core/Settings.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/Defaults.h"
#include "platform/linux/RealPlatform.h"
#include "platform/qt/QtServices.h"
#include "session/ReviewableWindows.h"
#include "session/Session.h"
#include "style/Theme.h"
#include "support/TempHome.h"

#include <QAction>
#include <QMenu>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the life of the scope.
class EnvScope {
public:
    // The old value is read in the initialiser list, so it is saved before the body overwrites the
    // variable.
    EnvScope(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvScope() {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // the flag decides between putting the old value back and removing the variable.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Held as a bare pointer and used again in the destructor, so the string must outlive the
    // scope; the test passes literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

// Reads the list the window manager keeps on the root window. A missing property gives an empty
// list, so callers can poll with it.
QList<xcb_window_t> clientList(const platform::x11::Connection& c) {
    QList<xcb_window_t> out;
    if (auto bytes = c.property(c.root(), c.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const auto* ids = reinterpret_cast<const xcb_window_t*>(bytes->constData());
        // The property arrives as raw bytes: 12 bytes are three window ids.
        for (int i = 0; i < int(bytes->size() / sizeof(xcb_window_t)); ++i)
            out.append(ids[i]);
    }
    return out;
}

xcb_window_t activeWindow(const platform::x11::Connection& c) {
    auto bytes = c.property(c.root(), c.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // Zero is no window's id, so a missing or short property compares unequal to a real window and
    // the caller's wait goes on.
    return bytes && bytes->size() >= 4 ? *reinterpret_cast<const xcb_window_t*>(bytes->constData()) : 0;
}

// The window's frame extents as the window manager set them: left, right, top, bottom.
QList<quint32> frameExtents(const platform::x11::Connection& c, xcb_window_t w) {
    QList<quint32> out;
    // Empty until the property is there, so a caller must check the size before it takes an entry
    // by index.
    if (auto bytes = c.property(w, c.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL))
        for (int i = 0; i < int(bytes->size() / 4); ++i)
            out.append(reinterpret_cast<const quint32*>(bytes->constData())[i]);
    return out;
}

// Asks the window manager to close a window, as a task bar or the title bar's button does.
void requestClose(const platform::x11::Connection& c, xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    // The data is read as 32-bit units, which is why the fields below go through data32.
    e.format = 32;
    e.window = w;
    e.type = c.atom("_NET_CLOSE_WINDOW");
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = 2; // from a pager
    // The event goes to the root window with the substructure masks, which is where a window
    // manager listens; the window to close is named inside the event.
    xcb_send_event(c.get(), 0, c.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    // xcb buffers requests, so without the flush the message could sit unsent while the test waits
    // for the window to go.
    c.flush();
}

// Translates the window's own (0, 0) into root coordinates, so the result is the corner of its
// content, not of the manager's frame. A failed request gives (0, 0) as well.
QPoint rootPosition(const platform::x11::Connection& c, xcb_window_t w) {
    auto reply = SNAGWISE_XCB_REPLY(c.get(), translate_coordinates,
                                    xcb_translate_coordinates(c.get(), w, c.root(), 0, 0));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

// Real pointer input through the X server, at root coordinates. Button 1 is the left one and 3 the
// right one.
void click(platform::x11::Connection& c, QPoint at, quint8 button) {
    xtest::move(c, at);
    settle(50);
    xtest::button(c, button, true);
    xtest::button(c, button, false);
}

// The tray icon's own window in this process (Qt embeds a small widget of its own into the
// tray when no status-notifier host is running).
QWidget* trayIconWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

TEST(OnboardingLaunch, AFirstLaunchOpensTheWelcomeAndTheTrayMenuOpensItAgain) {
    auto c = platform::x11::Connection::open();
    ASSERT_TRUE(c);
    desktop::WindowManager wm;
    ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
    desktop::ManagerProcess tray(desktop::screenSelection("_NET_SYSTEM_TRAY_S"), QStringLiteral("trayer"),
                                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                  QStringLiteral("right"), QStringLiteral("--widthtype"),
                                  QStringLiteral("request"), QStringLiteral("--height"),
                                  QStringLiteral("24")});
    ASSERT_TRUE(tray.start()) << tray.failure().toStdString();
    xtest::move(*c, QPoint(400, 300));

    // The fresh home makes this a first launch. It is in the environment before the platform and
    // the preferences are created, and because locals are destroyed in reverse order, both are
    // gone before the old values return.
    TempHome home;
    ASSERT_TRUE(home.isValid());
    EnvScope homeScope("HOME", home.path().toLocal8Bit());
    EnvScope configScope("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    EnvScope telemetry("SNAGWISE_NO_TELEMETRY", "1");

    RealPlatform platform;
    PlatformScope scope(platform);
    platform.attachDesktop();
    Prefs::SharedScope prefsScope;

    // The factories below hand ownership to their caller and leave plain pointers here for the
    // test to look through. These variables are declared before the delegate, so the references
    // the lambdas capture outlive it.
    OnboardingWindow* onboarding = nullptr;
    AppDelegate::Parts parts;
    SessionController* session = nullptr;
    parts.makeSession = [&session] {
        auto s = std::make_unique<SessionController>();
        session = s.get();
        return std::unique_ptr<SessionHost>(std::move(s));
    };
    // Uses the session pointer, so makeSession must have run first.
    parts.makePopover = [&session] { return AppDelegate::makeStatusPopover(session->store()); };
    parts.makeOnboarding = [&onboarding] {
        auto o = std::make_unique<OnboardingWindow>();
        o->onWindowMade = [](QWidget* w) { ReviewableWindows::add(w); };
        onboarding = o.get();
        return std::unique_ptr<OnboardingHost>(std::move(o));
    };
    // The hub, telemetry and quitting are left out by empty functions, which keeps this launch to
    // its windows and the tray.
    parts.startHub = [] {};
    parts.startTelemetry = [] {};
    parts.flushTelemetry = [] {};
    parts.quit = [] {};
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    // Checked without a wait: the launch call itself must have made the onboarding object.
    ASSERT_NE(onboarding, nullptr);

    // The window opens at step 0: managed (framed, in the client list), active, centred.
    ASSERT_TRUE(waitFor([&] { return onboarding->window() && onboarding->window()->isVisible(); }));
    QWidget* window = onboarding->window();
    EXPECT_EQ(onboarding->model()->step(), 0);
    const xcb_window_t id = xcb_window_t(window->winId());
    EXPECT_TRUE(waitFor([&] { return clientList(*c).contains(id); })) << "the window manager manages it";
    EXPECT_TRUE(waitFor([&] {
        // The third extent is the top one; above zero means the manager drew something over the
        // content.
        const QList<quint32> f = frameExtents(*c, id);
        return f.size() == 4 && f[2] > 0;
    })) << "it has a title bar";
    EXPECT_TRUE(waitFor([&] { return activeWindow(*c) == id; })) << "it is focused";
    EXPECT_EQ(c->textProperty(id, "_NET_WM_NAME").value_or(QString()), QStringLiteral("Welcome to Snagwise"));
    EXPECT_EQ(window->size(), QSize(440, 600));
    const QPoint at = rootPosition(*c, id);
    const QRect screen = window->screen()->geometry();
    // 220 is half the window's width of 440. On a screen 1280 wide, QRect's centre is 639 and a
    // centred window starts at 420, so the difference is 1; the tolerance of 2 takes up such
    // rounding.
    EXPECT_LE(std::abs(at.x() + 220 - screen.center().x()), 2);

    // Step 0's capsule is lit in the footer as drawn on the screen.
    settle(200);
    // The grab starts at the content's corner, so pixel positions in it are window coordinates.
    const QImage shot = desktop::grabScreen(*c, QRect(at, QSize(440, 600)));
    EXPECT_EQ(shot.pixelColor(196, 568).rgb(), Theme::accent().rgb())
        << "the first capsule is the current one";

    // Closing it from the window manager completes onboarding.
    requestClose(*c, id);
    // Once closed, the onboarding object reports no window, so the code further down asks it for
    // the window again instead of using the earlier pointer or id.
    ASSERT_TRUE(waitFor([&] { return onboarding->window() == nullptr; }));
    EXPECT_TRUE(Prefs::shared().onboardingDone());
    // No step is left stored, in line with the reopened window starting at step 0 below.
    EXPECT_FALSE(platform.defaults->standard().contains(QStringLiteral("onboardingStep")));

    // A right click on the tray icon, then "Show Welcome…".
    QWidget* icon = nullptr;
    // The icon appears some time after the launch, so the lookup is repeated and its last result
    // kept.
    ASSERT_TRUE(waitFor([&] { return (icon = trayIconWidget()) != nullptr; }, 10000)) << "no tray icon";
    const QPoint iconAt =
        rootPosition(*c, xcb_window_t(icon->winId())) + QPoint(icon->width() / 2, icon->height() / 2);
    // The platform holds the item through a more general type; lastMenu is reached through the Qt
    // one.
    auto* item = dynamic_cast<platform::QtStatusItem*>(platform.statusItem);
    ASSERT_NE(item, nullptr);
    click(*c, iconAt, 3);
    ASSERT_TRUE(waitFor([&] { return item->lastMenu() && item->lastMenu()->isVisible(); })) << "no tray menu";
    QMenu* menu = item->lastMenu();
    QAction* welcome = nullptr;
    // Matched by its beginning, so the ellipsis at the end of the label does not matter.
    for (QAction* a : menu->actions())
        if (a->text().startsWith(QStringLiteral("Show Welcome")))
            welcome = a;
    ASSERT_NE(welcome, nullptr);
    settle(100);
    // actionGeometry is relative to the menu, so it is mapped to the screen before the real click
    // goes there.
    click(*c, menu->mapToGlobal(menu->actionGeometry(welcome).center()), 1);
    ASSERT_TRUE(waitFor([&] { return onboarding->window() && onboarding->window()->isVisible(); }))
        << "the welcome did not open again";
    EXPECT_EQ(onboarding->model()->step(), 0);
    onboarding->window()->close();
}
