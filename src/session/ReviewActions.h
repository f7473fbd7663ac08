#pragma once
#include "core/Agents.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "platform/Scheduler.h"
#include "review/PanelModel.h"
#include "telemetry/Telemetry.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

// What the review panel's buttons do: send (or start a new thread) through a destination,
// copy the prompt, clear the batch with a short undo, choose the folder of a new thread,
// reload the thread lists, and prepare a review before the panel expands. Owns the undo
// record and its timer and counts what a session sent. The panel model's buttons reach it
// through the session controller, which passes in what the actions need of the rest of
// the session: the open card committed first, the panel re-fitted, the session ended.
//
// Main thread only; destination calls run on the "snagwise.send" queue and their results
// come back through the scheduler's main-thread posts.
class ReviewActions : public QObject {
public:
    // A destination call run off the main thread; throws what the destination throws.
    using DeliveryBody = std::function<SendOutcome(const PreparedPrompt&)>;

    static constexpr double clearWindow = 6;
    static constexpr double sentWait = 1.3;
    static constexpr double openedWait = 3.5;

    // What the actions ask of the session around them.
    struct Hooks {
        std::function<void()> commitCard;    // saves the open comment card first
        std::function<void()> relayoutPanel; // the panel's content changed size
        std::function<void()> focusPanel;    // the expanded panel takes the keyboard back
        std::function<bool()> sessionActive; // a marking session runs
        std::function<void()> endSession;    // after a delivery's wait
        std::function<void(const Telemetry::Event&)> record;
    };

    ReviewActions(FeedbackStore& store, ThreadStore& threads, Prefs& prefs, PanelModel& model, Hooks hooks);
    // Cancels the undo timer.
    ~ReviewActions() override;
    ReviewActions(const ReviewActions&) = delete;
    ReviewActions& operator=(const ReviewActions&) = delete;

    void send();
    void deliver(const QString& label, AppID app, bool started, DeliveryBody body);
    void copyPrompt();
    void clearAll();
    void undoClear();
    void finishClear();
    void chooseFolder();
    void prepareReview();
    void reload();
    // A new session counts its own sends.
    void resetCounts();

    int sentComments() const { return sentComments_; }
    bool sent() const { return sent_; }
    const std::optional<FeedbackStore::Cleared>& cleared() const { return cleared_; }

    // The name of the target in status texts.
    static QString threadLabel(const AgentThread& thread);
    static QString newThreadLabel(AppID app, const QString& trimmedTitle, const PickProject& project);
    // An error's text as the user sees it.
    static QString describe(const std::exception_ptr& error);

private:
    void finishDelivery(const QString& label, AppID app, bool started, int count, int shots,
                        std::optional<SendOutcome> outcome, std::exception_ptr error);
    void recordSend(AppID app, int count, int shots, const std::exception_ptr& error);
    void showStatus(const QString& text, bool isError);

    FeedbackStore& store_;
    ThreadStore& threads_;
    Prefs& prefs_;
    PanelModel& model_;
    Hooks hooks_;
    int sentComments_ = 0;
    bool sent_ = false;
    std::optional<FeedbackStore::Cleared> cleared_;
    platform::Scheduler::Id clearTimer_ = 0;
};
