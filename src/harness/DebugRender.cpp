// The screenshot renderer: every surface of the program from fixed sample data, written as
// PNG files in a fixed order, one report line per picture.
#include "harness/DebugRender.h"

#include "controls/ControlsSheet.h"
#include "core/Icon.h"
#include "core/Model.h"
#include "core/Sender.h"
#include "core/Settings.h"
#include "delivery/Destinations.h"
#include "delivery/ThreadStore.h"
#include "harness/Debug.h"
#include "harness/DebugInternal.h"
#include "harness/Report.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "review/PanelModel.h"
#include "review/PanelView.h"
#include "session/CommentCard.h"
#include "session/Coords.h"
#include "session/FloatingPanel.h"
#include "style/Theme.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cmath>
#include <optional>

namespace Debug {

using namespace detail;

void wait(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(std::max(0, int(std::lround(seconds * 1000))), &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

// "(320.0, 44.0)": a size in points.
QString sizeText(QSizeF size) {
    return QStringLiteral("(") + Report::number(size.width()) + QStringLiteral(", ") +
           Report::number(size.height()) + QStringLiteral(")");
}

// The size a view asks for, within the limits it sets itself (a view of fixed width
// reports its content's width as its hint), as high as it needs at that width.
QSize fittingSize(const QWidget* view) {
    QSize size = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
    if (view->hasHeightForWidth())
        size.setHeight(view->heightForWidth(size.width()));
    return size;
}

} // namespace

void shoot(QWidget* view, const QString& path, bool titled, double radius) {
    QWidget* window = nullptr;
    FloatingPanel* panel = nullptr;
    if (titled) {
        window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(QStringLiteral("Snagwise"));
        Theme::applyAppearance(window);
        view->setParent(window);
    } else {
        panel = new FloatingPanel();
        window = panel;
        Theme::applyAppearance(panel);
        view->setParent(panel->shell()); // the shell keeps its content views at its size
        panel->shell()->setCornerRadius(radius);
        panel->setRestRadius(radius);
    }
    view->ensurePolished();
    const QSize fitting = fittingSize(view);
    view->setGeometry(QRect(QPoint(0, 0), fitting));
    view->show();
    // The window's origin at (40, 80) in the bottom-left screen space.
    const QRectF frame(40, 80, fitting.width(), fitting.height());
    if (panel) {
        panel->setFrame(frame, true);
        panel->orderFrontRegardless();
    } else {
        window->resize(fitting);
        window->move(Coords::appKit(frame).topLeft().toPoint());
        window->show();
        window->raise();
    }
    wait(0.6);
    const QImage picture = grabWindow(window);
    if (!picture.isNull())
        writePng(picture, path);
    if (panel)
        panel->orderOut();
    else
        window->hide();
    Report::line({QStringLiteral("wrote"), path, sizeText(fitting)});
    window->deleteLater();
}

namespace {

// The data every panel and card scene shares, made once for the run.
struct Render {
    QString out;
    FeedbackStore store;
    FeedbackStore empty; // the panel after a clear
    ThreadStore threads;
    PanelModel model;

    QString file(const QString& name) const { return pngPath(out, name); }

    std::optional<PickProject> firstProject(AppID app) const {
        const QList<PickProject> list = threads.projects(app, QString());
        if (list.isEmpty())
            return std::nullopt;
        return list.first();
    }

    // One panel state. The maps are written directly: none of this reaches the stored
    // selections and drafts.
    void state(AppID app, const std::optional<QString>& selection, bool picking,
               const std::optional<NewDraft>& draft) {
        model.setTab(app);
        wait(0.05);
        PanelModel::Selections selections = model.selections();
        if (selection)
            selections.insert(app, *selection);
        else
            selections.remove(app);
        model.setSelections(selections);
        model.setPicking(picking);
        PanelModel::Drafts drafts = model.drafts();
        if (draft)
            drafts.insert(app, *draft);
        else
            drafts.remove(app);
        model.setDrafts(drafts);
    }

    // The review panel as it is now, as "panel-<name>.png" ("panel.png" without a name).
    void panel(const QString& name, FeedbackStore& comments) {
        auto* view = new PanelView(PanelMode::review, model, comments, threads, Prefs::shared());
        shoot(view, file(name.isEmpty() ? QStringLiteral("panel") : QStringLiteral("panel-") + name), false,
              16);
    }
    void panel(const QString& name) { panel(name, store); }
};

struct State {
    const char* name;
    AppID app;
    const char* selection; // a thread, or the new-thread marker
    bool picking;
    int draft; // 0: none, else D1 to D5
};

// The thirteen panel states, in order.
const State panelStates[] = {
    {"kestrel-running", AppID::kestrel, "k1", false, 0},
    {"kestrel-idle", AppID::kestrel, "k2", false, 0},
    {"codex", AppID::codex, "c1", false, 0},
    {"claude-terminal-direct", AppID::claude, "s1", false, 0},
    {"claude-terminal-resume", AppID::claude, "s3", false, 0},
    {"claude-app", AppID::claude, "s2", false, 0},
    {"kestrel-new-picker", AppID::kestrel, "k1", true, 0},
    {"kestrel-new-ready", AppID::kestrel, "+new", false, 1},
    {"codex-new-picker", AppID::codex, "c1", true, 0},
    {"codex-new-ready", AppID::codex, "+new", false, 2},
    {"claude-new-picker", AppID::claude, "s2", true, 3},
    {"claude-new-terminal", AppID::claude, "+new", false, 4},
    {"claude-new-app", AppID::claude, "+new", false, 5},
};

void renderPanels(Render& r) {
    // The first project of each app, read once before the first state.
    const std::optional<PickProject> kestrel = r.firstProject(AppID::kestrel);
    const std::optional<PickProject> codex = r.firstProject(AppID::codex);
    const std::optional<PickProject> claude = r.firstProject(AppID::claude);
    const ClaudeOpenIn byDefault = r.model.defaultDraft().openIn;
    const NewDraft drafts[] = {
        {kestrel, QStringLiteral("Pricing page, round 2"), byDefault},
        {codex, QString(), byDefault},
        {std::nullopt, QString(), ClaudeOpenIn::app},
        {claude, QString(), ClaudeOpenIn::terminal},
        {claude, QString(), ClaudeOpenIn::app},
    };
    for (const State& s : panelStates) {
        r.state(s.app, QString::fromLatin1(s.selection), s.picking,
                s.draft ? std::optional<NewDraft>(drafts[s.draft - 1]) : std::nullopt);
        r.panel(QString::fromLatin1(s.name));
    }
    // Back on the first tab; the other tabs keep what their last states set.
    r.state(AppID::kestrel, QStringLiteral("k1"), false, std::nullopt);

    // After a clear: no comments, and the undo toast of the three put aside 1.5 s ago.
    r.model.setUndo(UndoToast{int(r.store.comments().size()), sys::clock().now().addMSecs(-1500)});
    r.panel(QStringLiteral("cleared"), r.empty);
    r.model.setUndo(std::nullopt);

    // The panel as it opens: the opening app's tab on its newest thread.
    const AppID opening = Prefs::shared().openingApp();
    r.model.setTab(opening);
    PanelModel::Selections selections = r.model.selections();
    const QList<AgentThread> listed = r.threads.threads().value(opening);
    if (listed.isEmpty())
        selections.remove(opening);
    else
        selections.insert(opening, listed.first().id);
    r.model.setSelections(selections);
    r.panel(QString());
}

void renderCard(Render& r) {
    auto* card = new CardModel(3,
                               {QStringLiteral("button \u201cGet started\u201d"),
                                QStringLiteral("group \u201cPro\u201d"), QStringLiteral("main")},
                               QStringLiteral("Helium \u00b7 ") + samplePage(), false);
    card->setText(QStringLiteral("Use the accent colour here and make it full width on mobile"));
    card->onSave = [](const QString&) {};
    card->onCancel = [] {};
    auto* view = new CommentCardView(card);
    card->setParent(view);
    shoot(view, r.file(QStringLiteral("card")), false, CardController::radius);
}

void renderIcons(const QString& out) {
    if (const std::optional<QImage> icon = AppIcon::image(512)) {
        try {
            Sender::write(*icon, QUrl::fromLocalFile(pngPath(out, QStringLiteral("icon"))));
        } catch (...) {
            // The icon picture is skipped, like any picture that cannot be written.
        }
    }
    // The tray glyph at two pixels a point, as the tray draws it.
    const QImage glyph = AppIcon::menuBar();
    if (!glyph.isNull())
        writePng(glyph, pngPath(out, QStringLiteral("menubar")));
}

} // namespace

void renderUI(const QString& out) {
    ensureApplication();
    // The views read the settings as they are and store into a copy: the run leaves the
    // user's settings file alone, the onboarding step it shows included.
    new ScratchSettings; // for the rest of the process, which ends in finish()
    makeFolder(out);
    // The agent apps found now decide the panel's tabs, as at a normal start.
    Destinations::checkInstalled(Prefs::shared());

    auto* r = new Render; // lives until the process ends
    r->out = out;
    r->store.append(sampleComment(QStringLiteral("Too much space above the title, halve it"),
                                  QStringLiteral("heading \u201cPlans that grow with you\u201d")));
    r->store.append(sampleComment(QStringLiteral("Cards should be the same height on all breakpoints"),
                                  QStringLiteral("group \u201cStarter\u201d .plan-card")));
    r->store.append(
        sampleComment(QStringLiteral("Use the accent colour here and make it full width on mobile"),
                      QStringLiteral("button \u201cGet started\u201d .btn-primary")));
    seedThreads(r->threads);
    r->model.setSessionActive(true);

    // The run goes on from the event loop, as every step waits with the loop running.
    QTimer::singleShot(0, QCoreApplication::instance(), [r] {
        shoot(new PanelView(PanelMode::pill, r->model, r->store, r->threads, Prefs::shared()),
              r->file(QStringLiteral("pill")), false, 19);
        r->model.setExpanded(true);
        r->model.setDrafts({});
        renderPanels(*r);

        for (AppID app : Prefs::shared().visibleApps())
            Report::line({displayName(app) + QLatin1Char(':'),
                          QString::number(r->threads.threads().value(app).size()), QStringLiteral("threads"),
                          r->threads.errors().value(app)});

        renderCard(*r);
        renderPopover(r->store, r->out);
        renderOnboarding(r->out);
        shoot(new ControlsSheet, r->file(QStringLiteral("controls")), false, 14);
        renderIcons(r->out);
        finish(0);
    });
    QCoreApplication::exec();
    finish(0);
}

} // namespace Debug
