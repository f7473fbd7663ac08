/*
 * Stands in for an input tap in memory: start stores the handler, send feeds it events by hand,
 * and stop drops it so that later sends answer false.
 */
#pragma once
#include "platform/InputTap.h"

namespace platform {

// Inject events with send(); its result is the program's swallow answer.
class FakeInputTap : public InputTap {
public:
    bool start(Handler handler) override {
        ++starts;
        // A refused start is still counted, and a handler from an earlier start stays in place.
        if (!canStart)
            return false;
        handler_ = std::move(handler);
        return true;
    }
    void stop() override { handler_ = nullptr; }
    void reenable() override { ++reenables; }
    quint64 currentFlags() const override { return flags; }
    bool running() const { return bool(handler_); }
    bool send(const InputEvent& e) { return handler_ ? handler_(e) : false; }

    bool canStart = true;
    int starts = 0;
    int reenables = 0;
    quint64 flags = 0;

private:
    Handler handler_;
};

} // namespace platform
