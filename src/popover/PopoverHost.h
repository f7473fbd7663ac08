#pragma once
#include "core/RawValue.h"

#include <QString>
#include <functional>

// The popover's pages, in their order. Stored and exchanged as their raw values (the case
// names).
enum class PopoverPage { home, shortcuts, sendTo, permissions, general };
template <> struct CaseList<PopoverPage> {
    static constexpr std::array cases{PopoverPage::home, PopoverPage::shortcuts, PopoverPage::sendTo,
                                      PopoverPage::permissions, PopoverPage::general};
};
QString rawValue(PopoverPage page);
// The page's title: on its navigation row and over its pushed page.
QString pageTitle(PopoverPage page);

// The status popover as its owner drives it: show it on a page, ask whether it is open,
// close it, tell it whether a session runs, and fill the callbacks its buttons call.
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
    std::function<void()> onQuit = [] {};
    // Runs every time the popover has closed, whatever closed it.
    std::function<void()> onClose = [] {};
};
