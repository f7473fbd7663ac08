#include "app/StandIns.h"

namespace {

class StandInOnboarding : public OnboardingHost {
public:
    void show(std::optional<int>, bool) override {}
};

} // namespace

std::unique_ptr<OnboardingHost> makeStandInOnboarding() {
    return std::make_unique<StandInOnboarding>();
}
