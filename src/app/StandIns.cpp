#include "app/StandIns.h"

#include "core/Model.h"
#include "session/InputTap.h"

#include <QObject>

namespace {

class StandInSession : public SessionHost {
public:
    bool active() const override { return false; }
    void start() override {}
    void end() override {}
    void prepareReview() override {}
    void showPanel(bool) override {}
    bool panelExpanded() const override { return false; }
    bool startTap() override { return tap_.start(); }
    int commentCount() const override { return int(store_.comments().size()); }
    void clearComments() override { store_.clear(false); }
    void onActiveChanged(std::function<void()>) override {}
    void onCommentsChanged(std::function<void()> handler) override {
        QObject::connect(&store_, &FeedbackStore::commentsChanged, &store_, std::move(handler));
    }

private:
    FeedbackStore store_;
    InputTap tap_;
};

class StandInPopover : public PopoverHost {
public:
    void show(PopoverPage) override {}
    bool isShown() const override { return false; }
    void close() override { onClose(); }
    void setSessionActive(bool) override {}
};

class StandInOnboarding : public OnboardingHost {
public:
    void show(std::optional<int>, bool) override {}
};

} // namespace

std::unique_ptr<SessionHost> makeStandInSession() { return std::make_unique<StandInSession>(); }
std::unique_ptr<PopoverHost> makeStandInPopover() { return std::make_unique<StandInPopover>(); }
std::unique_ptr<OnboardingHost> makeStandInOnboarding() { return std::make_unique<StandInOnboarding>(); }
