#pragma once
#include "platform/Accessibility.h"

#include <QHash>
#include <memory>
#include <mutex>

namespace platform::atspi {

// Other programs' user-interface trees through AT-SPI 2, presented with the program's own
// attribute and role names so that the element lookup reads them unchanged.
//
// libatspi is not thread-safe: every call goes through one lock, and its D-Bus
// connections run on a main context of their own that only this class iterates (Qt's
// main loop never dispatches them behind the lock's back).
class AtspiAccessibility : public Accessibility {
public:
    // Connects to the accessibility bus; null when it does not answer. `scale` is the X
    // server's pixels per point.
    static std::unique_ptr<AtspiAccessibility> open(double scale);
    ~AtspiAccessibility() override;

    bool isTrusted() const override;
    bool isTrustedPrompting() override;
    void setGlobalTimeout(double seconds) override;
    bool desktopEnabled() const override;
    std::optional<QString> enableDesktop() override;
    AXElementRef applicationElement(qint64 pid) override;
    AXError setTimeout(const AXElementRef& element, double seconds) override;
    AXHit elementAt(const AXElementRef& application, float x, float y,
                    const std::optional<AXWindowHint>& window) override;
    AXRead attribute(const AXElementRef& element, const QString& name) override;
    AXError setAttribute(const AXElementRef& element, const QString& name, bool value) override;

    // The AT-SPI role (its numeric AtspiRole) as the program's role name ("AXButton").
    static QString roleName(int atspiRole);
    // Roles whose children only present the control (the label of a button, the text of a
    // link): the element lookup stops at them.
    static bool presentationalChildren(int atspiRole);

private:
    struct Impl;
    explicit AtspiAccessibility(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

} // namespace platform::atspi
