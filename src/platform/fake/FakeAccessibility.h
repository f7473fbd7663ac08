#pragma once
#include "platform/Accessibility.h"
#include "platform/fake/FakeClock.h"

#include <QHash>
#include <QList>
#include <mutex>

namespace platform {

// A scripted accessibility tree. Build one application per process with application()
// and add(); every element gets AXRole, AXParent and AXChildren from the tree and
// AXPosition/AXSize from its frame (set() overrides any of them). Reads can be made to
// fail or to take time: a delay advances the fake clock, and a delay longer than the
// messaging timeout costs the timeout and fails with cannotComplete, as a slow
// application would.
class FakeAccessibility : public Accessibility {
public:
    class Node : public AXElement {
    public:
        int id = 0;
        qint64 pid = 0;
        std::weak_ptr<Node> parent;
        QList<std::shared_ptr<Node>> children;
        std::optional<QRectF> frame;
        QHash<QString, AXValue> attributes;
        QHash<QString, AXError> failures;
        QHash<QString, double> delays; // "" applies to every request on this element
    };
    using NodeRef = std::shared_ptr<Node>;

    // Name of the request that asks an application for the element at a point, for
    // delay() and fail() on an application element.
    static QString hitRequest() { return QStringLiteral("elementAt"); }

    // --- building the tree (on the test thread, before the program reads it)
    NodeRef application(qint64 pid) {
        std::lock_guard lock(mutex_);
        return appLocked(pid);
    }
    NodeRef add(const NodeRef& parent, const QString& role, std::optional<QRectF> frame = std::nullopt,
                const QHash<QString, AXValue>& attributes = {}) {
        std::lock_guard lock(mutex_);
        auto n = std::make_shared<Node>();
        n->id = ++lastID_;
        n->pid = parent->pid;
        n->parent = parent;
        n->frame = frame;
        n->attributes = attributes;
        n->attributes.insert(QStringLiteral("AXRole"), role);
        parent->children.append(n);
        return n;
    }
    // A chain of elements, each the parent of the next; returns the innermost.
    NodeRef chain(const NodeRef& outer, const QList<std::pair<QString, QRectF>>& roles) {
        NodeRef n = outer;
        for (const auto& [role, frame] : roles)
            n = add(n, role, frame);
        return n;
    }
    // An empty AXValue makes the attribute present but empty (it reads as noValue).
    void set(const NodeRef& node, const QString& name, const AXValue& value) {
        std::lock_guard lock(mutex_);
        node->attributes.insert(name, value);
    }
    // Every request for name on node fails with error (reads and writes alike).
    void fail(const NodeRef& node, const QString& name, AXError error) {
        std::lock_guard lock(mutex_);
        node->failures.insert(name, error);
    }
    // Each request for name on node takes this long ("" for every request on node).
    void delay(const NodeRef& node, const QString& name, double seconds) {
        std::lock_guard lock(mutex_);
        node->delays.insert(name, seconds);
    }
    // Answers elementAt for pid with this element, whatever the point.
    void setHit(qint64 pid, const NodeRef& node) {
        std::lock_guard lock(mutex_);
        hits_.insert(pid, node);
    }

    // --- what the program did
    struct Write {
        int node = 0;
        qint64 pid = 0;
        QString name;
        bool value = false;
    };
    QList<Write> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // Attribute reads as (element id, name), in order.
    QList<std::pair<int, QString>> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int readsOf(const NodeRef& node, const QString& name) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [id, attr] : reads_)
            n += (id == node->id && attr == name);
        return n;
    }
    QList<QPointF> hitPoints() const {
        std::lock_guard lock(mutex_);
        return hitPoints_;
    }
    // The window frames the hits were asked with, in order.
    QList<std::optional<QRectF>> hitWindows() const {
        std::lock_guard lock(mutex_);
        QList<std::optional<QRectF>> frames;
        for (const auto& w : hitWindows_)
            frames.append(w ? std::optional<QRectF>(w->frame) : std::nullopt);
        return frames;
    }
    // The same with the titles.
    QList<std::optional<AXWindowHint>> hitHints() const {
        std::lock_guard lock(mutex_);
        return hitWindows_;
    }
    // The messaging timeout set on the application element of pid, if any.
    std::optional<double> timeoutOf(qint64 pid) const {
        std::lock_guard lock(mutex_);
        if (!timeouts_.contains(pid))
            return std::nullopt;
        return timeouts_.value(pid);
    }
    void clearLog() {
        std::lock_guard lock(mutex_);
        writes_.clear();
        reads_.clear();
        hitPoints_.clear();
        hitWindows_.clear();
    }

    // --- the service
    bool isTrusted() const override { return trusted; }
    bool isTrustedPrompting() override {
        ++prompts;
        return trusted;
    }
    void setGlobalTimeout(double seconds) override { globalTimeout = seconds; }
    bool desktopEnabled() const override { return desktopOn; }
    // Turns the switch on unless `enableRefusal` is set, which is then the answer.
    std::optional<QString> enableDesktop() override {
        ++enableRequests;
        if (enableRefusal)
            return enableRefusal;
        desktopOn = true;
        return std::nullopt;
    }
    bool desktopOn = true;
    std::optional<QString> enableRefusal;
    int enableRequests = 0;

    AXElementRef applicationElement(qint64 pid) override {
        std::lock_guard lock(mutex_);
        return appLocked(pid);
    }
    AXError setTimeout(const AXElementRef& element, double seconds) override {
        std::lock_guard lock(mutex_);
        auto n = node(element);
        if (!n)
            return AXError::invalidElement;
        timeouts_.insert(n->pid, seconds);
        return AXError::success;
    }
    AXHit elementAt(const AXElementRef& application, float x, float y,
                    const std::optional<AXWindowHint>& window) override {
        std::lock_guard lock(mutex_);
        if (!trusted)
            return {AXError::apiDisabled, nullptr};
        auto app = node(application);
        if (!app)
            return {AXError::invalidElement, nullptr};
        hitPoints_.append(QPointF(x, y));
        hitWindows_.append(window);
        if (AXError e = costLocked(app, hitRequest()); e != AXError::success)
            return {e, nullptr};
        NodeRef hit = hits_.value(app->pid);
        if (!hit)
            hit = deepestAt(app, QPointF(x, y));
        if (!hit)
            return {AXError::noValue, nullptr};
        return {AXError::success, hit};
    }
    AXRead attribute(const AXElementRef& element, const QString& name) override {
        std::lock_guard lock(mutex_);
        if (!trusted)
            return {AXError::apiDisabled, {}};
        auto n = node(element);
        if (!n)
            return {AXError::invalidElement, {}};
        reads_.append({n->id, name});
        if (AXError e = costLocked(n, name); e != AXError::success)
            return {e, {}};
        if (auto it = n->attributes.constFind(name); it != n->attributes.constEnd()) {
            if (it->isNone())
                return {AXError::noValue, {}};
            return {AXError::success, *it};
        }
        if (name == QLatin1String("AXParent")) {
            if (auto p = n->parent.lock())
                return {AXError::success, AXValue(AXElementRef(p))};
            return {AXError::noValue, {}};
        }
        if (name == QLatin1String("AXChildren")) {
            QList<AXElementRef> kids;
            for (const auto& c : n->children)
                kids.append(c);
            return {AXError::success, AXValue(kids)};
        }
        if (n->frame) {
            if (name == QLatin1String("AXPosition"))
                return {AXError::success, AXValue(n->frame->topLeft())};
            if (name == QLatin1String("AXSize"))
                return {AXError::success, AXValue(n->frame->size())};
            if (name == QLatin1String("AXFrame"))
                return {AXError::success, AXValue(*n->frame)};
        }
        return {AXError::attributeUnsupported, {}};
    }
    AXError setAttribute(const AXElementRef& element, const QString& name, bool value) override {
        std::lock_guard lock(mutex_);
        if (!trusted)
            return AXError::apiDisabled;
        auto n = node(element);
        if (!n)
            return AXError::invalidElement;
        writes_.append({n->id, n->pid, name, value});
        if (AXError e = costLocked(n, name); e != AXError::success)
            return e;
        n->attributes.insert(name, value);
        return AXError::success;
    }

    bool trusted = true;
    int prompts = 0;
    double globalTimeout = 0;
    // Delays advance this clock; FakePlatform points it at its own.
    FakeClock* clock = nullptr;

private:
    static NodeRef node(const AXElementRef& e) { return std::dynamic_pointer_cast<Node>(e); }

    NodeRef appLocked(qint64 pid) {
        auto& app = apps_[pid];
        if (!app) {
            app = std::make_shared<Node>();
            app->id = ++lastID_;
            app->pid = pid;
            app->attributes.insert(QStringLiteral("AXRole"), QStringLiteral("AXApplication"));
        }
        return app;
    }

    // The time a request takes, spent on the clock; a request that outlasts the
    // messaging timeout costs the timeout and fails.
    AXError costLocked(const NodeRef& n, const QString& name) {
        if (auto f = n->failures.constFind(name); f != n->failures.constEnd())
            return *f;
        const double wait = n->delays.value(name) + n->delays.value(QString());
        if (wait <= 0)
            return AXError::success;
        double timeout = 6.0; // the system's default
        if (timeouts_.contains(n->pid))
            timeout = timeouts_.value(n->pid);
        else if (globalTimeout > 0)
            timeout = globalTimeout;
        if (clock)
            clock->advanceBy(std::min(wait, timeout));
        return wait > timeout ? AXError::cannotComplete : AXError::success;
    }

    // Later children are drawn over earlier ones; elements without a frame are
    // containers that are searched but never hit.
    static NodeRef deepestAt(const NodeRef& n, QPointF p) {
        for (auto it = n->children.crbegin(); it != n->children.crend(); ++it) {
            const NodeRef& c = *it;
            if (c->frame && !c->frame->contains(p))
                continue;
            if (NodeRef inner = deepestAt(c, p))
                return inner;
            if (c->frame)
                return c;
        }
        return nullptr;
    }

    mutable std::mutex mutex_;
    int lastID_ = 0;
    QHash<qint64, NodeRef> apps_;
    QHash<qint64, NodeRef> hits_;
    QHash<qint64, double> timeouts_;
    QList<Write> writes_;
    QList<std::pair<int, QString>> reads_;
    QList<QPointF> hitPoints_;
    QList<std::optional<AXWindowHint>> hitWindows_;
};

} // namespace platform
