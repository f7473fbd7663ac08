// The renderer's seeded threads and the scenes it captures from windows that other parts
// of the program build: the status popover's pages and the onboarding's steps.
#include "core/Agents.h"
#include "core/Model.h"
#include "core/Sender.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "harness/DebugInternal.h"
#include "harness/DebugRender.h"
#include "harness/Report.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "popover/PopoverView.h"
#include "popover/StatusPopover.h"
#include "session/Coords.h"

#include <QFileInfo>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <optional>

namespace Debug {

using namespace detail;

// Filters one fixed table once per app and hands each app its own list, then seeds a single
// project list. The ids are a contract with the panel states in the renderer, which select threads
// by them ("k1", "s3"), so renaming one here means changing it there too.
void seedThreads(ThreadStore& store) {
    struct Row {
        AppID app;
        const char* id;
        const char* title;
        const char* project;
        double age; // seconds before the run
        bool running;
        // Set for the claude rows and empty for the other apps.
        std::optional<AgentThread::Source> source;
        bool direct;
    };
    using S = AgentThread::Source;
    // Within each app the rows run from newest to oldest. The closing panel picture selects the
    // first listed thread as the newest, so a new row belongs at its place by age.
    const Row rows[] = {
        {AppID::kestrel, "k1", "Pricing page polish", "tidewell-web", 600, true, std::nullopt, false},
        {AppID::kestrel, "k2", "Onboarding copy pass", "tidewell-web", 7200, false, std::nullopt, false},
        {AppID::kestrel, "k3", "Settings layout", "tidewell-app", 90000, false, std::nullopt, false},
        {AppID::codex, "c1", "Fix card heights on mobile", "tidewell-web", 1800, false, std::nullopt, false},
        {AppID::codex, "c2", "Mobile navigation", "tidewell-app", 95000, false, std::nullopt, false},
        {AppID::claude, "s1", "Tidy the hero section", "tidewell-web", 300, true, S::terminal, true},
        {AppID::claude, "s2", "Checkout flow review", "tidewell-app", 5400, false, S::app, false},
        {AppID::claude, "s3", "Empty states for the dashboard", "tidewell-app", 259200, false, S::terminal,
         false},
    };
    const QString code = sys::env().home() + QStringLiteral("/Code/");
    // Read once, so the gaps between the threads' times are exactly the gaps between their ages.
    const QDateTime now = sys::clock().now();
    for (AppID app : allCases<AppID>()) {
        QList<AgentThread> list;
        for (const Row& r : rows) {
            if (r.app != app)
                continue;
            AgentThread t;
            t.id = QString::fromLatin1(r.id);
            t.app = app;
            t.title = QString::fromLatin1(r.title);
            t.subtitle = QString::fromLatin1(r.project);
            t.folder = code + t.subtitle;
            // The age is negated to reach into the past: 7200 s becomes -7,200,000 ms, two hours
            // before the run.
            t.updated = now.addMSecs(-qint64(r.age * 1000));
            t.isRunning = r.running;
            t.isSettled = false;
            t.source = r.source;
            t.nativeID = t.id;
            t.canSendDirectly = r.direct;
            list << t;
        }
        store.seed(app, list);
    }
    ThreadStore::ProjectList projects;
    // The renderer's new-thread drafts use the first project the store returns for an app, so the
    // order of these names can show in the pictures.
    for (const char* name : {"tidewell-web", "tidewell-app", "snagwise", "brand-site"})
        projects << PickProject{QString::fromLatin1(name), code + QString::fromLatin1(name),
                                QString::fromLatin1(name)};
    store.seedProjects(projects);
}

namespace {

// One picture of a window that is on screen now; no picture when the window system does
// not show it (not mapped, not visible, or nothing to grab).
std::optional<QImage> captureWindow(QWidget* window) {
    // The order matters: a widget has no window handle until its native window exists, so the
    // handle is tested before isExposed() is called on it.
    if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
        return std::nullopt;
    QImage image = grabWindow(window);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

// The window is asked for afresh on each attempt because it may appear, or be replaced, while the
// waits run the event loop. A failed capture returns normally after its report line, so the scenes
// that follow still run.
void capture(const std::function<QWidget*()>& window, const QString& path) {
    QString reason = QStringLiteral("no window");
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (QWidget* w = window()) {
            if (const std::optional<QImage> image = captureWindow(w)) {
                try {
                    Sender::write(*image, QUrl::fromLocalFile(path));
                } catch (...) {
                    // Like every picture the run cannot write: the line still says what was taken.
                }
                Report::line({QStringLiteral("wrote"), path,
                              QStringLiteral("(") + Report::number(w->width()) + QStringLiteral(", ") +
                                  Report::number(w->height()) + QStringLiteral(")")});
                return;
            }
            // Covers a hidden window, an unexposed one and an empty grab alike. Only the last
            // attempt's reason is printed.
            reason = QStringLiteral("window ") + QString::number(quint32(w->winId())) +
                     QStringLiteral(" not listed");
        } else {
            reason = QStringLiteral("no window");
        }
        // Also runs after the eighth attempt, so a capture that fails throughout takes at least
        // 2.4 s.
        wait(0.3);
    }
    Report::line({QStringLiteral("could not capture"), QFileInfo(path).fileName(), reason});
}

namespace {

// One popover picture: the page to open and the three model flags set before it opens, for an
// active session, accessibility and screen recording.
struct PopoverShot {
    const char* name;
    PopoverPage page;
    bool session;
    bool ax;
    bool screen;
};

const PopoverShot popoverShots[] = {
    {"popover-home", PopoverPage::home, false, true, false},
    {"popover-home-session", PopoverPage::home, true, true, true},
    {"popover-shortcuts", PopoverPage::shortcuts, false, true, true},
    {"popover-send-to", PopoverPage::sendTo, false, true, true},
    {"popover-permissions", PopoverPage::permissions, false, true, false},
    {"popover-general", PopoverPage::general, false, true, true},
};

// Where the popovers hang from: a 30 x 2 strip 260 points left of the right edge of the
// main display's visible frame, at its top. None without a display.
std::optional<QRect> popoverAnchor() {
    const std::optional<QRectF> visible = visibleFrame(); // bottom-left space
    if (!visible)
        return std::nullopt;
    // In bottom-left space bottom() is the upper edge on screen. A visible frame of 1920 x 1040 at
    // (0, 40) has right 1920 and bottom 1080, so the strip spans 1660 to 1690 across and 1078 to
    // 1080 up.
    const QRectF strip(visible->right() - 260, visible->bottom() - 2, 30, 2);
    // Rounds outward to whole pixels, so a fractional frame cannot shrink the thin strip.
    return Coords::appKit(strip).toAlignedRect();
}

// One onboarding picture. The step counts from zero while the file names count from one, so
// "onboarding-3" is step 2.
struct OnboardingShot {
    const char* name;
    int step;
    std::optional<double> stageTime;
    bool screen;
    bool migrated;
};

// Step 1 is taken at five fixed stage times, each a separate still. Step 2 is taken with screen
// recording denied and then allowed.
const OnboardingShot onboardingShots[] = {
    {"onboarding-1", 0, std::nullopt, true, false},
    {"onboarding-1-migrated", 0, std::nullopt, true, true},
    {"onboarding-2", 1, 3.55, true, false},
    {"onboarding-2-frame-1", 1, 1.5, true, false},
    {"onboarding-2-frame-2", 1, 3.6, true, false},
    {"onboarding-2-frame-3", 1, 5.1, true, false},
    {"onboarding-2-frame-4", 1, 7.5, true, false},
    {"onboarding-3", 2, std::nullopt, false, false},
    {"onboarding-3-allowed", 2, std::nullopt, true, false},
    {"onboarding-4", 3, std::nullopt, true, false},
    {"onboarding-5", 4, std::nullopt, true, false},
};

} // namespace

// Each page gets a new popover, so no state carries over from one picture to the next.
void renderPopover(FeedbackStore& store, const QString& out) {
    const std::optional<QRect> anchor = popoverAnchor();
    for (const PopoverShot& shot : popoverShots) {
        auto popover = std::make_unique<StatusPopover>(store);
        PopoverModel& model = popover->model();
        model.frozen = true; // the pages show the flags set here, not the desktop's
        model.setAccessibility(shot.ax);
        model.setScreenRecording(shot.screen);
        model.setSessionActive(shot.session);
        popover->show(shot.page);
        // Without a display there is no anchor, and the popover stays where show() put it. The
        // move comes after show() because the placement depends on the window's size.
        if (PopoverWindow* window = popover->window(); anchor && window->isVisible()) {
            window->anchor = *anchor;
            window->move(
                StatusPopover::placement(*anchor, window->size(), StatusPopover::screenFor(*anchor)));
        }
        wait(0.8);
        // A plain pointer is enough for the lambda: capture() returns before the popover is
        // destroyed at the end of this pass.
        StatusPopover* shown = popover.get();
        capture(
            [shown]() -> QWidget* {
                // A missing view counts as no window, and capture() tries again.
                PopoverView* view = shown->view();
                return view ? view->window() : nullptr;
            },
            pngPath(out, QString::fromLatin1(shot.name)));
        popover->close();
        // Lets the event loop handle the closing while the popover still exists; it is destroyed
        // right after.
        wait(0.4);
    }
}

// Remembers the stored onboarding step before the scenes and puts it back after them, so building
// models at other steps leaves that setting as it was.
void renderOnboarding(const QString& out) {
    platform::Defaults& defaults = sys::defaults().standard();
    const QString stepKey = QStringLiteral("onboardingStep");
    const QVariant storedStep = defaults.value(stepKey);
    for (const OnboardingShot& shot : onboardingShots) {
        // Declared before the window so that it is destroyed after it: the view in the window is
        // built on this model.
        OnboardingModel model(shot.step);
        model.frozen = true;
        model.setAccessibility(true);
        model.setScreenRecording(shot.screen);
        model.migrated = shot.migrated;
        model.stageTime = shot.stageTime;
        model.setOpenAtLogin(true);
        auto* view = new OnboardingView(model, Prefs::shared());
        const std::unique_ptr<QWidget> window = OnboardingWindow::makeWindow(view);
        // The window's origin at (60, 120) in the bottom-left screen space.
        const QRectF frame(60, 120, window->width(), window->height());
        window->move(Coords::appKit(frame).topLeft().toPoint());
        window->show();
        window->raise();
        wait(0.6);
        QWidget* shown = window.get();
        // This window exists for the whole capture, so a failure here is reported as "not listed",
        // not as "no window".
        capture([shown] { return shown; }, pngPath(out, QString::fromLatin1(shot.name)));
        window->hide();
    }
    // An invalid value means the key was absent at the start, so it is removed again instead of
    // being stored empty.
    if (storedStep.isValid())
        defaults.set(stepKey, storedStep);
    else
        defaults.remove(stepKey);
}

} // namespace Debug
