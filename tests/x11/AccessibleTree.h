#pragma once
// Reading a real program's accessibility tree in the x11 tests: a frame, an element found
// by role and name, and the lookup the session makes under the pointer.
#include "platform/Accessibility.h"
#include "session/ElementInfo.h"
#include "session/WindowList.h"

#include <QCoreApplication>
#include <chrono>
#include <future>

namespace tree {

inline std::optional<QRectF> frameOf(platform::Accessibility& ax, const platform::AXElementRef& e) {
    const auto position = ax.attribute(e, QStringLiteral("AXPosition")).value.point();
    const auto size = ax.attribute(e, QStringLiteral("AXSize")).value.size();
    if (!position || !size)
        return std::nullopt;
    return QRectF(*position, *size);
}

// The element under from that has the role and the name, searched breadth first.
inline platform::AXElementRef find(platform::Accessibility& ax, platform::AXElementRef from,
                                   const QString& role, const QString& name) {
    QList<platform::AXElementRef> queue{std::move(from)};
    for (int seen = 0; !queue.isEmpty() && seen < 3000; ++seen) {
        platform::AXElementRef e = queue.takeFirst();
        if (ax.attribute(e, QStringLiteral("AXRole")).value.text() == role &&
            ax.attribute(e, QStringLiteral("AXTitle")).value.text() == name)
            return e;
        if (auto children = ax.attribute(e, QStringLiteral("AXChildren")).value.elements())
            queue << *children;
    }
    return nullptr;
}

// The window element above an element.
inline platform::AXElementRef windowOf(platform::Accessibility& ax, platform::AXElementRef e) {
    while (e && ax.attribute(e, QStringLiteral("AXRole")).value.text() != QStringLiteral("AXWindow"))
        e = ax.attribute(e, QStringLiteral("AXParent")).value.element();
    return e;
}

// What the session looks up under the pointer: the topmost window at the point and the
// element chain of its program there. Off the main thread, as the session runs it: this
// program's own toolkit answers the accessibility bus on the main thread.
inline QList<AXLevel> lookup(QPointF at, qint64 pid) {
    auto result = std::async(std::launch::async, [at, pid] {
        const auto window = WindowList::top(at);
        if (!window || window->pid != pid)
            return QList<AXLevel>();
        return ElementInfo::levels(window->pid, at, platform::AXWindowHint(window->bounds, window->title));
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

} // namespace tree
