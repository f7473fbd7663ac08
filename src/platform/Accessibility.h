#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <variant>

namespace platform {

// An element of another program's accessibility tree. The backend subclasses it; the
// program only passes it back to the service.
class AXElement {
public:
    virtual ~AXElement() = default;
};
using AXElementRef = std::shared_ptr<AXElement>;

// Why an accessibility request gave no answer. Callers mostly treat every error as
// "missing"; the distinction is for logs and tests.
enum class AXError {
    success,
    failure,              // the application answered with an unspecified error
    apiDisabled,          // this process is not trusted for accessibility
    invalidElement,       // the element no longer exists
    cannotComplete,       // no answer within the messaging timeout, or the bus is gone
    attributeUnsupported, // the element has no such attribute
    noValue,              // the attribute exists but holds nothing (also: nothing at a point)
    illegalArgument,
};

// The typed value of an attribute. Attribute names are the program's own spelling
// ("AXRole", "AXTitle", "AXPosition", ...); the backend maps them to what it reads.
class AXValue {
public:
    using Data = std::variant<std::monostate, bool, double, QString, QUrl, QPointF, QSizeF, QRectF,
                              AXElementRef, QStringList, QList<AXElementRef>>;

    AXValue() = default;
    AXValue(bool v) : data(v) {}
    AXValue(int v) : data(double(v)) {}
    AXValue(double v) : data(v) {}
    AXValue(const QString& v) : data(v) {}
    AXValue(const char* v) : data(QString::fromUtf8(v)) {}
    AXValue(const QUrl& v) : data(v) {}
    AXValue(QPointF v) : data(v) {}
    AXValue(QSizeF v) : data(v) {}
    AXValue(const QRectF& v) : data(v) {}
    AXValue(AXElementRef v) : data(std::move(v)) {}
    AXValue(const QStringList& v) : data(v) {}
    AXValue(const QList<AXElementRef>& v) : data(v) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(data); }
    std::optional<bool> boolean() const { return get<bool>(); }
    std::optional<double> number() const { return get<double>(); }
    std::optional<QString> text() const { return get<QString>(); }
    std::optional<QUrl> url() const { return get<QUrl>(); }
    std::optional<QPointF> point() const { return get<QPointF>(); }
    std::optional<QSizeF> size() const { return get<QSizeF>(); }
    std::optional<QRectF> rect() const { return get<QRectF>(); }
    std::optional<QStringList> texts() const { return get<QStringList>(); }
    std::optional<QList<AXElementRef>> elements() const { return get<QList<AXElementRef>>(); }
    // The element, or null when the value holds something else.
    AXElementRef element() const {
        auto e = get<AXElementRef>();
        return e ? *e : nullptr;
    }

    Data data;

private:
    template <class T> std::optional<T> get() const {
        if (auto* v = std::get_if<T>(&data))
            return *v;
        return std::nullopt;
    }
};

// The answer to an attribute read: the value when error is success.
struct AXRead {
    AXError error = AXError::noValue;
    AXValue value;
    bool ok() const { return error == AXError::success; }
};

// The element hit at a point.
struct AXHit {
    AXError error = AXError::noValue;
    AXElementRef element; // null unless error is success
};

// The window system's topmost window at a point, as the element lookup is told of it.
struct AXWindowHint {
    AXWindowHint(const QRectF& frame, std::optional<QString> title = std::nullopt)
        : frame(frame), title(std::move(title)) {}
    QRectF frame; // global points
    std::optional<QString> title;
    bool operator==(const AXWindowHint&) const = default;
};

// Reading other applications' user-interface trees. Calls block on the other process
// (up to the messaging timeout) and may come from any thread; the program makes them on
// its "snagwise.ax" queue.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    virtual bool isTrusted() const = 0;
    // Like isTrusted, but asks the system to show its trust prompt when not trusted.
    virtual bool isTrustedPrompting() = 0;
    // Messaging timeout for every request of this process; 0 restores the default.
    virtual void setGlobalTimeout(double seconds) = 0;

    // Whether the desktop has accessibility switched on, so other programs' toolkits
    // publish their trees (on Linux: the bus's org.a11y.Status.IsEnabled).
    virtual bool desktopEnabled() const { return true; }
    // Switches desktop accessibility on where it can. Nothing when it is on now, otherwise
    // one line that says what the user has to start.
    virtual std::optional<QString> enableDesktop() { return std::nullopt; }
    // The permission as the user sees it: trusted, and the desktop's switch on.
    bool granted() const { return isTrusted() && desktopEnabled(); }

    // The application element of a process. Never null; requests through an element of
    // a process that is gone or has no tree fail.
    virtual AXElementRef applicationElement(qint64 pid) = 0;
    // Messaging timeout for requests through this element (and, for an application
    // element, through every element of that application).
    virtual AXError setTimeout(const AXElementRef& element, double seconds) = 0;
    // The deepest element of the application at a global point (top-left origin, y down).
    // window is the window system's topmost window at the point, when known: the element
    // is looked for in the application's window that matches its frame (and, between
    // windows at one frame, its title), so a dialog wins over the window of the same
    // program behind it.
    virtual AXHit elementAt(const AXElementRef& application, float x, float y,
                            const std::optional<AXWindowHint>& window) = 0;
    virtual AXRead attribute(const AXElementRef& element, const QString& name) = 0;
    virtual AXError setAttribute(const AXElementRef& element, const QString& name, bool value) = 0;
};

} // namespace platform
