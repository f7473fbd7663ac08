#pragma once
#include <optional>

// The onboarding window as the application delegate drives it.
class OnboardingHost {
public:
    virtual ~OnboardingHost() = default;
    // Opens at `step` (or the stored one), as the post-migration welcome when `migrated`.
    virtual void show(std::optional<int> step, bool migrated) = 0;
};
