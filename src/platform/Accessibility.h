#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace platform {

// An element of another program's accessibility tree.
class AXElement {
public:
    virtual ~AXElement() = default;
};
using AXElementRef = std::shared_ptr<AXElement>;

class Accessibility {
public:
    virtual ~Accessibility() = default;
    virtual bool isTrusted() const = 0;
    virtual bool isTrustedPrompting() = 0; // shows the system's prompt when not trusted
    virtual void setGlobalTimeout(double seconds) = 0;
};

} // namespace platform
