/*
 * Keeps a login item's registration as a plain status value; registering and unregistering set it,
 * unless a scripted failure makes both throw.
 */
#pragma once
#include "platform/Errors.h"
#include "platform/LoginItem.h"

#include <optional>

namespace platform {

class FakeLoginItem : public LoginItem {
public:
    Status status() const override { return status_; }
    void registerApp() override {
        // Throws before the status changes, so a failed call leaves the old one.
        if (failure_)
            throw SystemError(SystemError::Domain::other, 1, *failure_);
        status_ = Status::enabled;
    }
    void unregisterApp() override {
        if (failure_)
            throw SystemError(SystemError::Domain::other, 1, *failure_);
        status_ = Status::notRegistered;
    }
    void setStatus(Status s) { status_ = s; }
    // The failure applies to later calls too, until std::nullopt is passed.
    void failWith(std::optional<QString> message) { failure_ = std::move(message); }

private:
    Status status_ = Status::notRegistered;
    std::optional<QString> failure_;
};

} // namespace platform
