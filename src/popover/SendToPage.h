/*
 * Declares a page widget that edits the app choices in a shared Prefs and watches the channel's
 * state while it is on screen. The accessors expose the current widgets and the last check
 * results; sync() may replace or delete some of those widgets, so callers should fetch them anew
 * instead of keeping them.
 */
#pragma once
#include "controls/Popup.h"
#include "core/Agents.h"
#include "platform/Scheduler.h"
#include "popover/ChannelCheck.h"

#include <QPointer>
#include <QWidget>

class Prefs;
class QVBoxLayout;
class SWGroup;
class SWRow;
class SWSwitch;
class StatusLabel;
class CopyCommand;
class LineText;

// Which agent applications the review panel offers and which one it opens on, and, with
// Claude Code installed, the setup of the live channel with its connection count.
class SendToPage : public QWidget {
    Q_OBJECT
public:
    // Time between two checks, and also the wait before the first one that counts connections.
    static constexpr double checkSeconds = 2.0;

    // The sources can be passed in, so the page can run on others than the real ones. prefs is
    // held by reference and must outlive the page.
    explicit SendToPage(Prefs& prefs, ChannelCheck::Sources sources = ChannelCheck::realSources(),
                        QWidget* parent = nullptr);
    ~SendToPage() override;

    SWRow* appRow(AppID app) const;
    SWSwitch* appSwitch(AppID app) const;
    qreal appRowOpacity(AppID app) const;
    SWPopup<AppID>* openingPopup() const { return opening_; }
    // The channel card and the footnote under it, while Claude Code is installed.
    QWidget* channelSection() const { return channel_; }
    SWRow* channelRow() const { return channelRow_; }
    // True for here alone; any other registration value counts as not added.
    bool channelAdded() const { return registration_ == Channel::Registration::here; }
    Channel::Registration channelRegistration() const { return registration_; }
    StatusLabel* channelStatus() const { return addedLabel_; }
    int connected() const { return connected_; }
    QWidget* channelSteps() const { return steps_; }
    QList<CopyCommand*> commands() const;
    bool checking() const { return timer_ != 0; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void sync();
    void buildOpening();
    void buildChannel();
    void syncChannel();
    void startTimer();
    void stopTimer();
    void check(bool withConnections);

    Prefs& prefs_;
    ChannelCheck check_;
    QVBoxLayout* column_;
    SWGroup* agents_ = nullptr;
    QList<std::pair<AppID, SWRow*>> rows_;
    QList<std::pair<AppID, SWSwitch*>> switches_;
    SWGroup* openingCard_ = nullptr;
    SWPopup<AppID>* opening_ = nullptr;
    QList<AppID> openingFor_;
    QPointer<QWidget> channel_;
    // These five live inside channel_ and are null whenever it is.
    SWRow* channelRow_ = nullptr;
    StatusLabel* addedLabel_ = nullptr;
    QWidget* steps_ = nullptr;
    LineText* firstStep_ = nullptr;
    CopyCommand* removeCommand_ = nullptr;
    Channel::Registration registration_ = Channel::Registration::none;
    int connected_ = 0;
    // 0 stands for no timer, which is what checking() tests.
    platform::Scheduler::Id timer_ = 0;
};
