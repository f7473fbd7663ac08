#include "session/HotKey.h"

#include "platform/Platform.h"
#include "platform/Scheduler.h"

#include <QHash>

namespace {

// Shared by every hot key, touched on the main thread only.
quint32 nextID = 1;
QHash<quint32, std::function<void()>>& handlers() {
    static QHash<quint32, std::function<void()>> table;
    return table;
}

void pressed(platform::HotKeyID hotKey) {
    // An identifier that matches nothing (already released, or unreadable) posts a
    // block that does nothing.
    std::function<void()> handler = handlers().value(hotKey.id);
    sys::scheduler().post([handler = std::move(handler)] {
        if (handler)
            handler();
    });
}

} // namespace

// The service remembers whether its one handler is in place, so there is one per
// process (and one per fake platform in tests).
void HotKey::installHandlerOnce(platform::HotKeys& service) {
    if (!service.handlerInstalled())
        service.installHandler(&pressed);
}

HotKey::HotKey(const Shortcut& shortcut, std::function<void()> handler)
    : service_(*Platform::current().hotKeys) {
    installHandlerOnce(service_);
    id_ = nextID++;
    handlers().insert(id_, std::move(handler));
    ref_ = service_.registerKey(shortcut.keyCode, shortcut.carbonModifiers(), {signature, id_});
    if (!ref_)
        sys::logLine(QStringLiteral("hot key not registered: ") + shortcut.display(),
                     platform::LogLevel::warning);
}

HotKey::~HotKey() {
    if (ref_)
        service_.unregisterKey(ref_);
    handlers().remove(id_);
}

int HotKey::handlerCount() {
    return int(handlers().size());
}
