#pragma once
#include "app/Neighbours.h"

#include <memory>

// The delegate's part for the piece of the program that does not exist yet: an onboarding
// window that shows nothing.
std::unique_ptr<OnboardingHost> makeStandInOnboarding();
