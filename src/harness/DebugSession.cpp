// The session test (a real session through start, review and end) and the drag test (the
// pill moved and clicked by mouse events handed to its own window).
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "harness/Debug.h"
#include "harness/DebugInternal.h"
#include "harness/Report.h"
#include "platform/Accessibility.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "review/PanelModel.h"
#include "review/PanelView.h"
#include "session/Coords.h"
#include "session/FloatingPanel.h"
#include "session/Session.h"
#include "style/Theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace Debug {

namespace {

using namespace detail;

// The frames of the program's visible floating panels, in the order the windows were made.
QString panelFrames() {
    QStringList frames;
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        auto* panel = qobject_cast<FloatingPanel*>(QWidget::find(handle->winId()));
        if (panel && panel->isVisible())
            frames << Report::rect(panel->frame());
    }
    return frames.join(QStringLiteral(", "));
}

// A picture of the whole main display as it is now.
void displayShot(const QString& folder, const QString& name) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        writePng(screen->grabWindow(0).toImage(), pngPath(folder, name));
}

// Hands the panel's window a left-button mouse event at a global top-left point, queued
// as the window system would deliver it. The event goes to this window alone: nothing
// enters the desktop's input stream, so no other program can receive it and no
// permission is needed.
void post(FloatingPanel* panel, QEvent::Type type, QPointF global, Qt::MouseButtons held) {
    QWindow* window = panel->windowHandle();
    if (!window)
        return; // as an event that could not be made: skipped
    const QPointF local = global - QPointF(window->geometry().topLeft());
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QCoreApplication::postEvent(window,
                                new QMouseEvent(type, local, local, global, button, held, Qt::NoModifier));
}

// The dialogs of a run nobody watches: an alert is written to standard error and answered
// with its last button (the one that declines), a notice is only written, and a folder
// chooser is cancelled. A scripted run never waits for a person.
class UnattendedDialogs : public platform::Dialogs {
public:
    int alert(const QString& title, const QString& text, const QStringList& buttons) override {
        Report::errorLine(QStringLiteral("Snagwise: alert: ") + title + QStringLiteral(": ") + text);
        return std::max(0, int(buttons.size()) - 1);
    }
    void notice(const QString& title, const QString& text) override {
        Report::errorLine(QStringLiteral("Snagwise: notice: ") + title + QStringLiteral(": ") + text);
    }
    void chooseFolder(const QString&, const QString&, const QString&,
                      std::function<void(std::optional<QString>)> done) override {
        if (done)
            done(std::nullopt);
    }
};

} // namespace

void sessionTest(const QString& out) {
    ensureApplication();
    makeFolder(out);
    static UnattendedDialogs unattended;
    Platform::current().dialogs = &unattended;
    // Lives until the process ends: the run ends the process without tearing it down.
    auto* controller = new SessionController;
    controller->start();
    Report::line({QStringLiteral("started:"), Report::boolean(controller->active()), panelFrames()});
    after(0.8, [out] {
        displayShot(out, QStringLiteral("1-pill"));
        Report::line({QStringLiteral("pill:"), panelFrames()});
    });
    after(1.2, [controller] {
        if (!controller->panelModel().expanded())
            controller->prepareReview();
        controller->showPanel(true);
    });
    after(2.2, [out] {
        displayShot(out, QStringLiteral("2-review"));
        Report::line({QStringLiteral("review:"), panelFrames()});
    });
    after(2.6, [controller] { controller->end(); });
    after(3.4, [controller] {
        const QString frames = panelFrames();
        Report::line({QStringLiteral("ended:"), Report::boolean(controller->active()),
                      QStringLiteral("visible panels:"), frames.isEmpty() ? QStringLiteral("none") : frames});
        finish(0);
    });
    QCoreApplication::exec();
    finish(0);
}

void dragTest() {
    ensureApplication();
    Report::line(
        {QStringLiteral("trusted:"), Report::boolean(Platform::current().accessibility->isTrusted())});
    const std::optional<QRectF> visible = visibleFrame();
    if (!visible) {
        Report::line({QStringLiteral("no display")});
        finish(1);
    }
    // All of it lives until the process ends.
    auto* model = new PanelModel;
    model->setSessionActive(true);
    model->onToggle = [] { Report::line({QStringLiteral("Review button clicked")}); };
    auto* store = new FeedbackStore;
    auto* threads = new ThreadStore;
    auto* panel = new FloatingPanel(PanelHost::panelLevel);
    Theme::applyAppearance(panel);
    auto* host = new PanelView(PanelMode::pill, *model, *store, *threads, Prefs::shared());
    host->setParent(panel->shell()); // the shell keeps its content views at its size
    host->show();
    const QSize size = host->sizeHint();
    panel->shell()->setCornerRadius(size.height() / 2.0);
    // Bottom-left space: the frame's top() is its lowest edge.
    panel->setFrame(
        QRectF(visible->center().x() - size.width() / 2.0, visible->top() + 200, size.width(), size.height()),
        true);
    panel->orderFrontRegardless();

    after(0.5, [=] {
        const QRectF frame = panel->frame();
        QWidget* hit = host->childAt(QPoint(40, int(frame.height() / 2)));
        Report::line({QStringLiteral("frame before:"), Report::rect(frame), QStringLiteral("hit at label:"),
                      hit ? QString::fromLatin1(hit->metaObject()->className()) : QStringLiteral("nil")});
        const QPointF grab = Coords::quartz(QPointF(frame.left() + 40, frame.center().y()));
        post(panel, QEvent::MouseMove, grab, Qt::NoButton);
        after(0.2, [=] {
            post(panel, QEvent::MouseButtonPress, grab, Qt::LeftButton);
            for (int i = 1; i <= 10; ++i)
                after(i * 0.03, [=] {
                    post(panel, QEvent::MouseMove, grab + QPointF(15 * i, -10 * i), Qt::LeftButton);
                });
            after(0.5, [=] {
                post(panel, QEvent::MouseButtonRelease, grab + QPointF(150, -100), Qt::NoButton);
                after(0.4, [=] {
                    const QRectF moved = panel->frame();
                    Report::line({QStringLiteral("frame after:"), Report::rect(moved)});
                    const QPointF click = Coords::quartz(QPointF(moved.right() - 150, moved.center().y()));
                    post(panel, QEvent::MouseButtonPress, click, Qt::LeftButton);
                    post(panel, QEvent::MouseButtonRelease, click, Qt::NoButton);
                    after(0.4, [=] {
                        Report::line({QStringLiteral("frame after click:"), Report::rect(panel->frame())});
                        finish(0);
                    });
                });
            });
        });
    });
    QCoreApplication::exec();
    finish(0);
}

} // namespace Debug
