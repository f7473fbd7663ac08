#include "harness/Debug.h"

#include "core/Failures.h"
#include "core/Icon.h"
#include "harness/DebugInternal.h"
#include "harness/Report.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/linux/RealPlatform.h"
#include "session/ScreenWindow.h"
#include "session/Selection.h"
#include "session/WindowList.h"

#include <QApplication>
#include <QThread>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <thread>
#include <unistd.h>

namespace Debug {

namespace detail {

void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    // A harness run on a machine without a display still draws and reads what it can.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "snagwise";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: every harness run ends through finish() or the
    // caller's exit, never by tearing the application down.
    new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Snagwise"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto* real = dynamic_cast<RealPlatform*>(&Platform::current()))
        real->attachDesktop();
}

void runTask(std::function<int()> task) {
    ensureApplication();
    std::thread([task = std::move(task)] {
        int status = 0;
        try {
            status = task();
        } catch (...) {
            Report::errorLine(describeCurrent());
            status = 1;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [status] { finish(status); }, Qt::QueuedConnection);
    }).detach();
    QCoreApplication::exec();
    finish(0);
}

QString describe(const std::exception& error) {
    if (auto* user = dynamic_cast<const UserFacingError*>(&error))
        return user->message();
    return QString::fromUtf8(error.what());
}

QString describeCurrent() {
    try {
        throw;
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QRectF integral(const QRectF& r) {
    const QRectF n = r.normalized();
    const double left = std::floor(n.left()), top = std::floor(n.top());
    return QRectF(left, top, std::ceil(n.right()) - left, std::ceil(n.bottom()) - top);
}

} // namespace detail

void finish(int status) {
    std::fflush(nullptr);
    // At once: worker threads (the channel hub's, a tool still being read) may be blocked,
    // and nothing of a harness run needs tearing down.
    _exit(status);
}

// ---- Probe ------------------------------------------------------------------------------

double coordinate(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return 0;
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(bytes.constData(), &end, c);
    if (end != bytes.constData() + bytes.size())
        return 0;
    return value;
}

void axProbe(QPointF at) {
    platform::Accessibility& ax = *Platform::current().accessibility;
    Report::line({QStringLiteral("trusted:"), Report::boolean(ax.isTrusted())});
    const std::optional<ScreenWindow> window = WindowList::top(at);
    if (!window) {
        Report::line({QStringLiteral("no window at point")});
        return;
    }
    Report::line({QStringLiteral("app:"), window->appName.value_or(QStringLiteral("?")),
                  QStringLiteral("pid:"), QString::number(window->pid)});
    ElementInfo::wake(window->pid, window->bundleID);
    // Synchronous on purpose: the probe reports what the tree holds once it had a moment
    // to build, without the session's lookup queue in between.
    sys::clock().pause(0.5);
    const QList<AXLevel> levels =
        ElementInfo::levels(window->pid, at, platform::AXWindowHint(window->bounds, window->title));
    for (const AXLevel& level : levels)
        Report::line({level.meaningful ? QStringLiteral("*") : QStringLiteral(" "),
                      Report::rect(detail::integral(level.frame)), level.label(),
                      level.url.value_or(QString())});
    // The element lines the comment card would show for this chain.
    Report::line({QStringLiteral("crumb:"), Report::texts(Selection::crumb(levels))});
}

// ---- Dispatch ---------------------------------------------------------------------------

namespace {

void iconset(const QString& folder) {
    try {
        AppIcon::writeIconset(folder);
    } catch (...) {
        Report::line({QStringLiteral("iconset failed:"), detail::describeCurrent()});
    }
}

struct Entry {
    const char* name;
    int need; // the smallest argument count, the executable included
    void (*run)(const QStringList& args);
};

// Tested in this order. The options that end the process themselves never return from
// run(); the others return and the caller exits with status 0.
const Entry entries[] = {
    {"--ax-probe", 4,
     [](const QStringList& a) {
         detail::ensureApplication();
         axProbe(QPointF(coordinate(a[2]), coordinate(a[3])));
     }},
    {"--iconset", 3,
     [](const QStringList& a) {
         detail::ensureApplication(); // the marks are drawn with a font
         iconset(a[2]);
     }},
    {"--render-ui", 3, [](const QStringList& a) { renderUI(a[2]); }},
    {"--motion-test", 3, [](const QStringList& a) { motionTest(a[2]); }},
    {"--session-test", 3, [](const QStringList& a) { sessionTest(a[2]); }},
    {"--migration-test", 3, [](const QStringList& a) { migrationTest(a[2]); }},
    {"--telemetry-dump", 2,
     [](const QStringList&) {
         detail::ensureApplication(); // the permission event asks the desktop services
         telemetryDump();
     }},
    {"--drag-test", 2, [](const QStringList&) { dragTest(); }},
    {"--list-threads", 2,
     [](const QStringList& a) {
         QList<AppID> apps;
         if (a.size() > 2)
             if (const auto app = fromRawValue<AppID>(a[2]))
                 apps = {*app};
         if (apps.isEmpty())
             for (AppID app : allCases<AppID>())
                 apps << app;
         listThreads(apps);
     }},
    {"--send-test", 4,
     [](const QStringList& a) {
         const auto app = fromRawValue<AppID>(a[2]);
         if (!app) {
             Report::line({QStringLiteral("unknown app"), a[2]});
             return;
         }
         sendTest(*app, a[3], a.size() > 4 ? a[4] : defaultSendText);
     }},
};

} // namespace

bool handle(const QStringList& arguments) {
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    if (arguments.size() < 2)
        return false;
    for (const Entry& entry : entries) {
        if (arguments[1] != QLatin1String(entry.name))
            continue;
        if (arguments.size() < entry.need)
            return false; // too few arguments: a normal launch, without a word
        entry.run(arguments);
        return true;
    }
    return false;
}

} // namespace Debug
