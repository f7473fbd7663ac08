/*
 * Makes a popover that never appears: showing it does nothing, it reports itself hidden, and
 * closing calls onClose.
 */
#include "app/StandIns.h"

namespace {

class StandInPopover : public PopoverHost {
public:
    void show(PopoverPage) override {}
    bool isShown() const override { return false; }
    void close() override { onClose(); }
    void setSessionActive(bool) override {}
};

} // namespace

std::unique_ptr<PopoverHost> makeStandInPopover() {
    return std::make_unique<StandInPopover>();
}
