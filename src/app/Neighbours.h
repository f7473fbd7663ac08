#pragma once
#include "onboarding/OnboardingHost.h"
#include "session/SessionHost.h"

#include <QString>
#include <functional>
#include <optional>

class FeedbackStore;

// What the application delegate drives of the objects other parts of the program own.
// The session controller, the status popover and the onboarding window implement these;
// until one exists the delegate is given a stand-in.

// The popover's pages.
enum class PopoverPage { home, shortcuts, sendTo, permissions, general };

// The status popover with its model's callbacks.
class PopoverHost {
public:
    virtual ~PopoverHost() = default;
    virtual void show(PopoverPage page) = 0;
    virtual bool isShown() const = 0;
    virtual void close() = 0;
    virtual void setSessionActive(bool active) = 0;

    std::function<void()> onToggleSession = [] {};
    std::function<void()> onReview = [] {};
    std::function<void()> onClear = [] {};
    std::function<void()> onCheckForUpdates = [] {};
    std::function<void()> onShowWelcome = [] {};
    std::function<void()> onClose = [] {};
};
