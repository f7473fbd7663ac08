#pragma once
#include "onboarding/OnboardingHost.h"
#include "popover/PopoverHost.h"
#include "session/SessionHost.h"

#include <QString>
#include <functional>
#include <optional>

class FeedbackStore;

// What the application delegate drives of the objects other parts of the program own.
// The session controller, the status popover and the onboarding window implement these.
