#pragma once

namespace platform {

// The program as an item started at login. registerApp/unregisterApp throw
// SystemError on failure.
class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };
    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    virtual void registerApp() = 0;
    virtual void unregisterApp() = 0;
};

} // namespace platform
