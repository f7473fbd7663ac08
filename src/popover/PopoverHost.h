#pragma once
#include "core/RawValue.h"
#include "popover/StatusAction.h"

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
// close it, tell it whether a session runs, and hear what its buttons ask for.
class PopoverHost {
public:
    virtual ~PopoverHost() = default;
    virtual void show(PopoverPage page) = 0;
    virtual bool isShown() const = 0;
    virtual void close() = 0;
    virtual void setSessionActive(bool active) = 0;

    // Runs for each action a button asks for. An action that opens something else
    // (review, the update check, the welcome) comes after the popover has closed itself.
    std::function<void(StatusAction)> onAction = [](StatusAction) {};
    // Runs every time the popover has closed, whatever closed it.
    std::function<void()> onClose = [] {};
};
