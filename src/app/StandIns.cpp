#include "app/StandIns.h"

namespace {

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

std::unique_ptr<PopoverHost> makeStandInPopover() { return std::make_unique<StandInPopover>(); }
std::unique_ptr<OnboardingHost> makeStandInOnboarding() { return std::make_unique<StandInOnboarding>(); }
