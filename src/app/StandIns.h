#pragma once
#include "app/Neighbours.h"

#include <memory>

// The delegate's parts for the pieces of the program that do not exist yet: a popover and
// an onboarding window that show nothing.
std::unique_ptr<PopoverHost> makeStandInPopover();
std::unique_ptr<OnboardingHost> makeStandInOnboarding();
