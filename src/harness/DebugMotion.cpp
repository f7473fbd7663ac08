// The motion test: a fixed script of the floating panel's flights and morphs, played on
// the real panel views and the comment card with sample content, with a trace of the
// panel's frame and pictures at fixed moments.
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "harness/Debug.h"
#include "harness/DebugInternal.h"
#include "harness/Report.h"
#include "platform/Platform.h"
#include "review/PanelModel.h"
#include "review/PanelView.h"
#include "session/CommentCard.h"
#include "session/FloatingPanel.h"
#include "session/Motion.h"
#include "style/Theme.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace Debug {

namespace {

using namespace detail;

// A view's fitting size centred on the visible frame with its lowest edge at `bottom`
// (bottom-left space), made integral.
QRectF centredAt(QWidget* view, const QRectF& visible, double bottom) {
    const QSize size = view->sizeHint();
    return integral(QRectF(visible.center().x() - size.width() / 2.0, bottom, size.width(), size.height()));
}

// Puts a view into the panel's shell; the shell keeps it at its own size.
void host(FloatingPanel* panel, QWidget* view, bool shown) {
    view->setParent(panel->shell());
    view->setVisible(shown);
}

// Seconds of the system's monotonic clock: the same time base as other programs' traces.
double systemSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString frameLine(FloatingPanel* panel) {
    const QRectF f = panel->frame();
    return QString::asprintf("%.2f  %4.0f\u00d7%-4.0f at %4.0f,%4.0f  r=%.1f",
                             std::fmod(systemSeconds(), 1000.0), f.width(), f.height(), f.left(), f.top(),
                             panel->shell()->cornerRadius());
}

// The domain the sample page lives on.
QString sampleDomain() {
    return samplePage().section(QLatin1Char('/'), 0, 0);
}

struct MotionRun {
    QString folder;
    SettingsKeeper keeper;
    QStringList trace;
    FeedbackStore store;
    PanelModel model;
    ThreadStore threads;
    FloatingPanel* panel = nullptr;
    QWidget* pillHost = nullptr;
    QWidget* reviewHost = nullptr;
    CardModel* card = nullptr;
    FloatingPanel* cardPanel = nullptr;
    QRectF pill, review, cardRect;
    QTimer sampler;

    // A picture of what the window draws, without the room around it for its shadow.
    void shot(const QString& name, FloatingPanel* window) const {
        const QRect drawn = window->drawnRect().translated(-window->geometry().topLeft());
        writePng(grabWindow(window, drawn), pngPath(folder, name));
    }

    void report() {
        sampler.stop();
        // A panel at rest gives the same line many times: each line whose text after its
        // time stamp repeats the last one printed is left out.
        QString last;
        for (const QString& entry : std::as_const(trace)) {
            if (entry.mid(7) == last.mid(7))
                continue;
            Report::line({entry});
            last = entry;
        }
        Report::line({QStringLiteral("pill visible at end:"), Report::boolean(panel->isVisible()),
                      QStringLiteral("frame"), Report::rect(panel->frame())});
        finishRun(keeper, 0);
    }
};

FeedbackComment motionComment(const QString& text) {
    FeedbackComment c = sampleComment(text, QStringLiteral("button"));
    c.url = sampleDomain();
    return c;
}

} // namespace

void motionTest(const QString& out) {
    ensureApplication();
    makeFolder(out);
    const std::optional<QRectF> visible = visibleFrame();
    if (!visible) {
        Report::line({QStringLiteral("no display")});
        finish(1);
    }
    auto* run = new MotionRun; // lives until the process ends
    run->folder = out;
    for (const char* text :
         {"Too much space above the title", "Cards should be the same height", "Use the accent colour here"})
        run->store.append(motionComment(QString::fromUtf8(text)));
    run->model.setSessionActive(true);

    run->panel = new FloatingPanel(26);
    Theme::applyAppearance(run->panel);
    Prefs& prefs = Prefs::shared();
    run->pillHost = new PanelView(PanelMode::pill, run->model, run->store, run->threads, prefs);
    run->reviewHost = new PanelView(PanelMode::review, run->model, run->store, run->threads, prefs);
    host(run->panel, run->pillHost, true);
    host(run->panel, run->reviewHost, false);

    // Bottom-left space: a rectangle's top() is its lowest edge.
    run->pill = centredAt(run->pillHost, *visible, visible->top() + 24);
    run->review = centredAt(run->reviewHost, *visible, visible->top() + 24);
    Report::line({QStringLiteral("reduce motion:"), Report::boolean(sys::reduceMotion()),
                  QStringLiteral("pill"), Report::rect(run->pill), QStringLiteral("review"),
                  Report::rect(run->review)});

    run->sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&run->sampler, &QTimer::timeout, [run] { run->trace << frameLine(run->panel); });
    run->sampler.start(50);

    run->trace << QStringLiteral("\u2014 pill in");
    PanelMotion::show(run->panel, run->pill, Motion::Anchor::centre, 0.56, run->pill.height() / 2);
    run->panel->orderFrontRegardless();

    after(0.2, [run] { run->shot(QStringLiteral("1-pill-in-0.2s"), run->panel); });
    after(1.0, [run] {
        run->trace << QStringLiteral("\u2014 pill \u2192 review");
        const PanelMotion::Swap swap{run->reviewHost, {0.2, 0.6}, run->pillHost, run->pill, {0, 0.25}};
        PanelMotion::resize(run->panel, run->review, 16, 0.5, true, swap, nullptr);
        after(0.22, [run] { run->shot(QStringLiteral("2-morph-0.22s"), run->panel); });
    });
    after(1.7, [run] { run->shot(QStringLiteral("3a-review-0.2s-after"), run->panel); });
    after(2.0, [run] {
        run->shot(QStringLiteral("3-review"), run->panel);
        run->trace << QStringLiteral("\u2014 review \u2192 pill");
        const PanelMotion::Swap swap{run->pillHost, {0.55, 0.95}, run->reviewHost, run->review, {0, 0.45}};
        PanelMotion::resize(run->panel, run->pill, run->pill.height() / 2, 0.42, false, swap, nullptr);
        after(0.2, [run] { run->shot(QStringLiteral("4-collapse-0.2s"), run->panel); });
    });
    after(3.0, [run] {
        run->shot(QStringLiteral("5-pill"), run->panel);
        run->trace << QStringLiteral("\u2014 pill out");
        PanelMotion::hide(run->panel, Motion::Anchor::centre, 0.4, nullptr);
    });

    run->card =
        new CardModel(3,
                      {QStringLiteral("button \u201cGet started\u201d"),
                       QStringLiteral("group \u201cPro\u201d"), QStringLiteral("main")},
                      QStringLiteral("Helium \u00b7 ") + sampleDomain() + QStringLiteral("/pricing"), false);
    run->card->setText(QStringLiteral("Use the accent colour here and make it full width on mobile"));
    run->card->onSave = [](const QString&) {};
    run->card->onCancel = [] {};
    run->cardPanel = new FloatingPanel(FloatingPanel::floatingLevel);
    Theme::applyAppearance(run->cardPanel);
    auto* cardView = new CommentCardView(run->card);
    host(run->cardPanel, cardView, true);
    run->cardRect = centredAt(cardView, *visible, visible->center().y());

    after(3.8, [run] {
        run->trace << QStringLiteral("\u2014 card in");
        PanelMotion::show(run->cardPanel, run->cardRect, Motion::Anchor::top, 0.65, CardController::radius);
        run->cardPanel->orderFrontRegardless();
        after(0.3, [run] { run->shot(QStringLiteral("6-card-in-0.3s"), run->cardPanel); });
    });
    after(4.8, [run] {
        run->shot(QStringLiteral("7-card"), run->cardPanel);
        run->trace << QStringLiteral("\u2014 card out");
        PanelMotion::hide(run->cardPanel, Motion::Anchor::top, 0.45, [run] {
            run->trace << QStringLiteral("\u2014 card gone, visible: ") +
                              Report::boolean(run->cardPanel->isVisible());
        });
    });
    after(5.6, [run] { run->report(); });
    QCoreApplication::exec();
    finish(0);
}

} // namespace Debug
