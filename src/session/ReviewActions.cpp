// What the review panel's buttons do: send, copy, clear and undo, choose a folder for a
// new thread, reload, and preparing a review before the panel expands.
#include "session/ReviewActions.h"

#include "core/Failures.h"
#include "core/Sender.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"
#include "telemetry/Telemetry.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString openQuote = QStringLiteral("\u201c");
const QString closeQuote = QStringLiteral("\u201d");

} // namespace

ReviewActions::ReviewActions(FeedbackStore& store, ThreadStore& threads, Prefs& prefs, PanelModel& model,
                             Hooks hooks)
    : store_(store), threads_(threads), prefs_(prefs), model_(model), hooks_(std::move(hooks)) {}

// clearTimer_ is 0 when no clear is waiting, so nothing is cancelled then. The hasCurrent check
// keeps the destructor from asking for a scheduler once the platform is gone.
ReviewActions::~ReviewActions() {
    if (clearTimer_ && Platform::hasCurrent())
        sys::scheduler().cancel(clearTimer_);
}

void ReviewActions::resetCounts() {
    sentComments_ = 0;
    sent_ = false;
}

// An exception_ptr cannot be read directly, so the error is rethrown and caught to reach its
// object. The event has to be made inside the catch block, where that object is in scope. Anything
// not derived from std::exception goes in as "unknown", so such a send is still recorded with an
// error.
void ReviewActions::recordSend(AppID app, int count, int shots, const std::exception_ptr& error) {
    if (!error) {
        hooks_.record(Telemetry::Event::send(app, count, shots, nullptr));
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        hooks_.record(Telemetry::Event::send(app, count, shots, &e));
    } catch (...) {
        const UserFacingError unknown(QStringLiteral("unknown"));
        hooks_.record(Telemetry::Event::send(app, count, shots, &unknown));
    }
}

QString ReviewActions::describe(const std::exception_ptr& error) {
    if (!error)
        return {};
    return describeError(error, QStringLiteral("Something went wrong."));
}

QString ReviewActions::threadLabel(const AgentThread& thread) {
    return openQuote + thread.title + closeQuote;
}

// A title wins over the project. Without one, a project named "site" gives "a new thread in site"
// or "a new session in site", depending on the app, and finishDelivery makes that "Started a new
// thread in site."
QString ReviewActions::newThreadLabel(AppID app, const QString& trimmedTitle, const PickProject& project) {
    if (!trimmedTitle.isEmpty())
        return openQuote + trimmedTitle + closeQuote;
    return QStringLiteral("a new ") +
           (app == AppID::claude ? QStringLiteral("session") : QStringLiteral("thread")) +
           QStringLiteral(" in ") + project.name;
}

void ReviewActions::showStatus(const QString& text, bool isError) {
    model_.setStatusIsError(isError);
    model_.setStatus(text);
}

void ReviewActions::send() {
    if (model_.sending())
        return; // one delivery at a time, however the second was asked for
    const AppID tab = model_.tab();
    if (model_.isNew()) {
        if (model_.picking())
            return;
        const NewDraft draft = model_.draft();
        if (!draft.project)
            return;
        const QString title = draft.title.trimmed();
        const PickProject project = *draft.project;
        const ClaudeOpenIn openIn = draft.openIn;
        // The lambda holds its own copies of the draft's values: it runs on the send queue, where
        // the model must not be read, and the draft may change meanwhile.
        deliver(newThreadLabel(tab, title, project), tab, true,
                [tab, project, title, openIn](const PreparedPrompt& prepared) {
                    return Destinations::forApp(tab).start(prepared, project, title, openIn);
                });
        return;
    }
    const auto thread = threads_.thread(tab, model_.selected());
    if (!thread)
        return;
    deliver(threadLabel(*thread), thread->app, false, [thread = *thread](const PreparedPrompt& prepared) {
        return Destinations::forApp(thread.app).send(prepared, thread);
    });
}

// Works in four steps: this turn marks the model as sending, a later main-thread turn prepares the
// prompt, the send queue runs body, and a last post brings the result back. Each outcome has to
// reach finishDelivery, because that is what turns sending off again.
void ReviewActions::deliver(const QString& label, AppID app, bool started, DeliveryBody body) {
    if (model_.sending())
        return;
    // Comes first so that a card still open is counted below and is in the store when the prompt
    // is prepared.
    hooks_.commitCard();
    model_.setSending(true);
    model_.setStatus(std::nullopt);
    const int count = int(store_.comments().size());
    int shots = 0;
    for (const auto& c : store_.comments())
        shots += c.shotURL.has_value();

    // weak is tested only in main-thread turns. If this object goes away while body runs, the
    // delivery still completes and only its result is dropped. The scheduler is looked up here, so
    // the send queue only needs the pointer to post back.
    QPointer<ReviewActions> weak(this);
    auto* scheduler = &sys::scheduler();
    scheduler->post([weak, label, app, started, count, shots, body = std::move(body), scheduler] {
        if (!weak)
            return;
        PreparedPrompt prepared;
        try {
            prepared = Sender::prepare(weak->store_);
        } catch (...) {
            // Nothing has reached the destination yet; the failure leaves by the same way as one
            // thrown by body.
            weak->finishDelivery(label, app, started, count, shots, std::nullopt, std::current_exception());
            return;
        }
        // Destinations block on files, databases and child processes: off the main thread.
        Platform::current()
            .queues->named(QStringLiteral("snagwise.send"))
            ->async([weak, label, app, started, count, shots, body, prepared, scheduler] {
                std::optional<SendOutcome> outcome;
                std::exception_ptr error;
                try {
                    outcome = body(prepared);
                } catch (...) {
                    error = std::current_exception();
                }
                scheduler->post([weak, label, app, started, count, shots, outcome, error] {
                    if (weak)
                        weak->finishDelivery(label, app, started, count, shots, outcome, error);
                });
            });
    });
}

void ReviewActions::finishDelivery(const QString& label, AppID app, bool started, int count, int shots,
                                   std::optional<SendOutcome> outcome, std::exception_ptr error) {
    recordSend(app, count, shots, error);
    // On failure the batch stays in the store and sending goes off at once, so the user can try
    // again.
    if (error || !outcome) {
        showStatus(describe(error), true);
        hooks_.relayoutPanel();
        model_.setSending(false);
        return;
    }
    // Sends add up over a session: 3 comments and then 2 make sentComments_ 5. A delivery made
    // outside a session is recorded above but not counted.
    if (hooks_.sessionActive()) {
        sent_ = true;
        sentComments_ += count;
    }
    double wait = sentWait;
    // An opened outcome brings its own text, which stays for 3.5 seconds; the plain "Sent to" or
    // "Started" line stays for 1.3.
    if (outcome->isOpened()) {
        showStatus(outcome->text, false);
        wait = openedWait;
    } else {
        showStatus((started ? QStringLiteral("Started ") : QStringLiteral("Sent to ")) + label +
                       QStringLiteral("."),
                   false);
    }
    // The batch is done; its folder and pictures stay on disk for the agent to read.
    store_.clear(true);
    if (started) {
        model_.resetNew(app);
        threads_.refresh(app);
    }
    hooks_.relayoutPanel();
    // Send stays disabled through the wait, so the batch cannot go twice.
    QPointer<ReviewActions> weak(this);
    sys::scheduler().after(wait, [weak] {
        if (!weak)
            return;
        // Sending goes off last, so Send is still blocked while the session ends and the panel is
        // re-fitted.
        weak->model_.setStatus(std::nullopt);
        weak->hooks_.endSession();
        weak->hooks_.relayoutPanel();
        weak->model_.setSending(false);
    });
}

// Unlike a delivery, copying leaves the batch in the store, records no event and does not touch
// the sending flag. It all happens in this turn, and a throw from any step in the try block
// becomes the error status.
void ReviewActions::copyPrompt() {
    hooks_.commitCard();
    try {
        const PreparedPrompt prepared = Sender::prepare(store_);
        Platform::current().pasteboard->setPlainText(prepared.prompt);
        const QString path = store_.folder() ? store_.folder()->toLocalFile() : QStringLiteral("~/.snagwise");
        showStatus(QStringLiteral("Prompt copied. Its pictures are in ") + path + QStringLiteral("."), false);
    } catch (...) {
        showStatus(describe(std::current_exception()), true);
    }
    hooks_.relayoutPanel();
}

// Moves the batch out of the store into cleared_, where it waits 6 seconds for an undo. Only one
// batch can wait: finishClear settles an earlier one first, so a second clear ends the first one's
// undo, even when the store turns out to hold no comments.
void ReviewActions::clearAll() {
    hooks_.commitCard();
    finishClear();
    if (store_.comments().isEmpty())
        return; // the note alone is never put aside
    cleared_ = store_.takeAll();
    model_.setStatus(std::nullopt);
    model_.setUndo(UndoToast{int(cleared_->comments.size()), sys::clock().now()});
    QPointer<ReviewActions> weak(this);
    clearTimer_ = sys::scheduler().after(clearWindow, [weak] {
        if (!weak)
            return;
        // The timer has fired, so its id is zeroed before finishClear, which would otherwise
        // cancel a spent one.
        weak->clearTimer_ = 0;
        weak->finishClear();
    });
}

// Does nothing once the window has run out, as cleared_ is empty by then. Otherwise the timer is
// stopped first, so it cannot end a later clear early.
void ReviewActions::undoClear() {
    if (!cleared_)
        return;
    if (clearTimer_)
        sys::scheduler().cancel(clearTimer_);
    clearTimer_ = 0;
    // The record is copied out and cleared_ emptied before the restore, so a finishClear that
    // follows finds nothing to discard of what was brought back.
    const FeedbackStore::Cleared record = *cleared_;
    cleared_.reset();
    model_.setUndo(std::nullopt);
    store_.restore(record);
}

// Makes a waiting clear final. Each part is checked on its own, so a call with no timer, record or
// toast changes nothing.
void ReviewActions::finishClear() {
    if (clearTimer_)
        sys::scheduler().cancel(clearTimer_);
    clearTimer_ = 0;
    if (cleared_) {
        FeedbackStore::discard(*cleared_);
        cleared_.reset();
    }
    if (model_.undo())
        model_.setUndo(std::nullopt);
}

// The tab is read when the chooser opens and kept, so the folder goes to that tab's draft even if
// the user switches tabs before picking.
void ReviewActions::chooseFolder() {
    const AppID tab = model_.tab();
    const NewDraft draft = model_.draft();
    const QString message = QStringLiteral("Pick the folder the new ") +
                            (tab == AppID::claude ? QStringLiteral("session") : QStringLiteral("thread")) +
                            QStringLiteral(" works in.");
    const QString startIn = draft.project ? draft.project->path : sys::env().home();
    auto& platform = Platform::current();
    platform.workspace->activateSelf();
    QPointer<ReviewActions> weak(this);
    // The chooser opens without a modal loop: this returns at once and the panel stays
    // live; the folder arrives when the user picks it.
    platform.dialogs->chooseFolder(
        message, startIn, QStringLiteral("Choose"), [weak, tab](std::optional<QString> chosen) {
            if (!weak || !chosen || chosen->isEmpty())
                return;
            // Cleaning drops a trailing slash: "/work/site/" becomes "/work/site". Only then can
            // it equal a listed project's path, and fileName gives "site" instead of empty text.
            const QString path = QDir::cleanPath(*chosen);
            std::optional<PickProject> project;
            if (tab == AppID::kestrel)
                for (const auto& p : weak->threads_.projects(AppID::kestrel, QString()))
                    if (p.path == path) {
                        project = p; // keeps Kestrel Code's identifier
                        break;
                    }
            if (!project)
                project = PickProject{QFileInfo(path).fileName(), path, std::nullopt};
            weak->model_.pick(*project, tab);
            weak->hooks_.focusPanel(); // the chooser took the keyboard
        });
}

// Asks for the threads of all visible apps, not just the opening tab's, so that the other tabs are
// refreshed too; reload asks for the current tab alone.
void ReviewActions::prepareReview() {
    Destinations::checkInstalled(prefs_);
    model_.setTab(prefs_.openingApp());
    threads_.refresh(prefs_.visibleApps());
}

// The tab is read when the posted turn runs, so a switch made in between decides which list is
// refreshed.
void ReviewActions::reload() {
    QPointer<ReviewActions> weak(this);
    sys::scheduler().post([weak] {
        if (weak)
            weak->threads_.refresh(weak->model_.tab());
    });
}
