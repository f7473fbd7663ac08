#pragma once
#include "popover/PopoverHost.h"
#include "session/SessionHost.h"

#include <QString>
#include <functional>
#include <optional>

class FeedbackStore;

// What the application delegate drives of the objects other parts of the program own.
// The session controller, the status popover and the onboarding window implement these;
// until one exists the delegate is given a stand-in.

// The onboarding window controller.
class OnboardingHost {
public:
    virtual ~OnboardingHost() = default;
    // Opens at `step` (or the stored one), as the post-migration welcome when `migrated`.
    virtual void show(std::optional<int> step, bool migrated) = 0;
};
