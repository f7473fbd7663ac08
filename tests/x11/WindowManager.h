#pragma once
// A real desktop around an x11 test: a window manager (openbox, xfwm4, i3, icewm or
// awesome) and, when asked, a compositor (xcompmgr) or a settings manager (xsettingsd),
// started on the test's display and stopped after it. Each one is ready when it owns its
// manager selection (WM_S<n>, _NET_WM_CM_S<n>, _XSETTINGS_S<n>), the window manager once
// it also frames a window mapped after that, and gone when the selection has no owner
// again, so tests wait on those, never on time.
//
//     desktop::WindowManager wm;                  // openbox
//     ASSERT_TRUE(wm.start()) << wm.failure();
//     desktop::Compositor cm;                     // xcompmgr -c (shadows)
//     ASSERT_TRUE(cm.start()) << cm.failure();
//     QImage screen = desktop::grabScreen(conn);  // the root window's pixels
#include "platform/x11/XcbConnection.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <sys/prctl.h>
#include <unistd.h>

namespace desktop {

// The window owning a selection of the display (0 when none), "WM_S0" and the like.
inline xcb_window_t selectionOwner(const platform::x11::Connection& c, const QByteArray& name) {
    const auto reply = SNAGWISE_XCB_REPLY(c.get(), get_selection_owner,
                                          xcb_get_selection_owner(c.get(), c.atom(name.constData())));
    return reply ? reply->owner : 0;
}

// The name of a per-screen manager selection for the connection's screen: "WM_S0".
inline QByteArray screenSelection(const char* prefix) {
    QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    const QByteArray screen = dot > colon ? display.mid(dot + 1) : QByteArray("0");
    return QByteArray(prefix) + screen;
}

// The window an X11 window hangs under: the root, or a window manager's frame; 0 when
// the window does not exist.
inline xcb_window_t parentOf(const platform::x11::Connection& c, xcb_window_t window) {
    const auto tree = SNAGWISE_XCB_REPLY(c.get(), query_tree, xcb_query_tree(c.get(), window));
    return tree ? tree->parent : 0;
}

// The window a running window manager names on the root (_NET_SUPPORTING_WM_CHECK), while
// it exists; 0 otherwise.
inline xcb_window_t supportingWindow(const platform::x11::Connection& c) {
    const auto value = c.property(c.root(), c.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    if (!value || value->size() < 4)
        return 0;
    const xcb_window_t w = *reinterpret_cast<const quint32*>(value->constData());
    const auto alive =
        SNAGWISE_XCB_REPLY(c.get(), get_window_attributes, xcb_get_window_attributes(c.get(), w));
    return alive ? w : 0;
}

// One helper program that owns a manager selection while it runs (with no selection
// named, one that names its check window on the root).
class ManagerProcess {
public:
    ManagerProcess(QByteArray selection, QString program, QStringList arguments)
        : selection_(std::move(selection)), program_(std::move(program)), arguments_(std::move(arguments)) {}
    ~ManagerProcess() { stop(); }
    ManagerProcess(const ManagerProcess&) = delete;
    ManagerProcess& operator=(const ManagerProcess&) = delete;

    // Starts the program and waits until it owns the selection.
    bool start(int ms = 10000) {
        connection_ = platform::x11::Connection::open();
        if (!connection_)
            return fail(QStringLiteral("no X display"));
        if (QStandardPaths::findExecutable(program_).isEmpty())
            return fail(program_ + QStringLiteral(" is not installed (./build.sh deps installs it)"));
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        // The helper goes with the test when the test dies, so no stray manager outlives it.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_->start(program_, arguments_);
        if (!process_->waitForStarted(5000))
            return fail(program_ + QStringLiteral(" did not start"));
        if (!waitFor([this] { return owner() != 0 || process_->state() == QProcess::NotRunning; }, ms) ||
            owner() == 0)
            return fail(
                program_ + QStringLiteral(" did not take ") +
                (selection_.isEmpty() ? QStringLiteral("the display") : QString::fromLatin1(selection_)));
        return true;
    }

    // Ends the program and waits until the selection is free again.
    void stop() {
        if (!process_)
            return;
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            if (!process_->waitForFinished(5000)) {
                process_->kill();
                process_->waitForFinished(3000);
            }
        }
        process_.reset();
        if (connection_)
            waitFor([this] { return owner() == 0; }, 5000);
    }

    bool running() const { return process_ && process_->state() == QProcess::Running && owner() != 0; }
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    xcb_window_t owner() const {
        if (!connection_)
            return 0;
        return selection_.isEmpty() ? supportingWindow(*connection_)
                                    : selectionOwner(*connection_, selection_);
    }
    const QString& failure() const { return failure_; }

protected:
    const platform::x11::Connection& connection() const { return *connection_; }
    const QString& program() const { return program_; }

    bool fail(const QString& why) {
        failure_ = why;
        if (process_) {
            process_->kill();
            process_->waitForFinished(3000);
            process_.reset();
        }
        return false;
    }

private:
    QByteArray selection_;
    QString program_;
    QStringList arguments_;
    std::unique_ptr<platform::x11::Connection> connection_;
    std::unique_ptr<QProcess> process_;
    QString failure_;
};

// A window manager that frames and stacks the windows of the display. openbox and xfwm4
// frame in ordinary windows; i3, icewm and awesome make their frames override-redirect.
class WindowManager : public ManagerProcess {
public:
    enum class Kind { openbox, xfwm4, i3, icewm, awesome };
    static const char* nameOf(Kind kind) {
        switch (kind) {
        case Kind::openbox:
            return "openbox";
        case Kind::xfwm4:
            return "xfwm4";
        case Kind::i3:
            return "i3";
        case Kind::icewm:
            return "icewm";
        case Kind::awesome:
            return "awesome";
        }
        return "?";
    }
    // How a test's name shows the kind.
    friend void PrintTo(Kind kind, std::ostream* out) { *out << nameOf(kind); }
    explicit WindowManager(Kind kind = Kind::openbox)
        // awesome 4.3 makes a window for WM_S<n> but never comes to own the selection.
        : ManagerProcess(kind == Kind::awesome ? QByteArray() : screenSelection("WM_S"),
                         QString::fromLatin1(nameOf(kind)), argumentsOf(kind)) {}

    // Starts the manager and waits until it frames a window mapped after it: a manager
    // owns WM_S<n> a moment before it takes map requests, and a test window mapped in that
    // moment would stay bare.
    bool start(int ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        if (!ManagerProcess::start(ms))
            return false;
        if (!framesAProbe(std::max(0, ms - int(timer.elapsed()))))
            return fail(program() + QStringLiteral(" took WM_S but framed no window"));
        return true;
    }

private:
    static QStringList argumentsOf(Kind kind) {
        switch (kind) {
        case Kind::openbox:
            return {QStringLiteral("--replace"), QStringLiteral("--sm-disable")};
        // xfwm4 composites on its own unless told not to; the Compositor below is the one
        // compositor of a test.
        case Kind::xfwm4:
            return {QStringLiteral("--replace"), QStringLiteral("--compositor=off"),
                    QStringLiteral("--sm-client-disable")};
        // A minimal configuration: no bar, no autostart, nothing that asks a question.
        case Kind::i3:
            return {QStringLiteral("--replace"), QStringLiteral("-a"), QStringLiteral("-c"), i3Config()};
        case Kind::icewm:
            return {QStringLiteral("--replace")};
        case Kind::awesome:
            return {QStringLiteral("--replace")};
        }
        return {};
    }
    static QString i3Config() {
        const QString path = QDir::temp().filePath(QStringLiteral("snagwise-i3-%1.conf").arg(::getpid()));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("# i3 config file (v4)\nfont pango:DejaVu Sans 8\nfocus_follows_mouse no\n");
        return path;
    }

    // Maps a small window until the manager reparents it into a frame, then destroys it
    // and waits until the manager has let go of the frame. A window mapped before the
    // manager takes map requests stays bare, so the probe is mapped again until one lands.
    bool framesAProbe(int ms) {
        QElapsedTimer timer;
        timer.start();
        const platform::x11::Connection& c = connection();
        const xcb_window_t probe = xcb_generate_id(c.get());
        xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, probe, c.root(), 0, 0, 16, 16, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, c.screen()->root_visual, 0, nullptr);
        xcb_window_t frame = 0;
        const auto framed = [&] {
            frame = parentOf(c, probe);
            return frame != 0 && frame != c.root();
        };
        bool done = false;
        while (!done && timer.elapsed() < ms) {
            xcb_unmap_window(c.get(), probe);
            xcb_map_window(c.get(), probe);
            c.flush();
            done = waitFor(framed, std::min(250, std::max(0, ms - int(timer.elapsed()))));
        }
        xcb_destroy_window(c.get(), probe);
        c.flush();
        if (done)
            waitFor([&] { return parentOf(c, frame) == 0; }, std::max(0, ms - int(timer.elapsed())));
        return done;
    }
};

// A compositing manager; with shadows it draws one under every window that does not ask
// for none, as picom's defaults do.
class Compositor : public ManagerProcess {
public:
    explicit Compositor(bool shadows = true)
        : ManagerProcess(screenSelection("_NET_WM_CM_S"), QStringLiteral("xcompmgr"),
                         shadows ? QStringList{QStringLiteral("-c")} : QStringList{}) {}
};

// Debian's xsettingsd, the desktop's settings manager, publishing what its file says (one
// "Name value" line each, "Gtk/EnableAnimations 0").
class SettingsManager : public ManagerProcess {
public:
    explicit SettingsManager(const QString& file)
        : ManagerProcess(screenSelection("_XSETTINGS_S"), QStringLiteral("xsettingsd"),
                         {QStringLiteral("-c"), file}) {}
    // It reads its file again on a hang-up.
    void reload() const {
        if (pid() > 0)
            ::kill(pid_t(pid()), SIGHUP);
    }
};

// The root window's pixels (what the screen shows, our own windows and a compositor's
// drawing included), or a part of it.
inline QImage grabScreen(const platform::x11::Connection& c, QRect area = {}) {
    const xcb_screen_t* s = c.screen();
    if (area.isEmpty())
        area = QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
    const auto reply = SNAGWISE_XCB_REPLY(c.get(), get_image,
                                          xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, c.root(),
                                                        qint16(area.x()), qint16(area.y()),
                                                        quint16(area.width()), quint16(area.height()), ~0u));
    if (!reply || s->root_depth < 24)
        return {};
    const uint8_t* data = xcb_get_image_data(reply.get());
    const int length = xcb_get_image_data_length(reply.get());
    if (length < area.width() * area.height() * 4)
        return {};
    // Depth 24 and 32 come as 32 bits per pixel, blue first: Qt's RGB32 on little-endian.
    QImage image(data, area.width(), area.height(), area.width() * 4, QImage::Format_RGB32);
    return image.copy();
}

} // namespace desktop
