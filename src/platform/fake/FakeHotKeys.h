#pragma once
#include "platform/HotKeys.h"

#include <QMap>

namespace platform {

// Registrations in a table; press() plays a key press as the system would deliver it.
class FakeHotKeys : public HotKeys {
public:
    struct Registration {
        quint32 keyCode = 0;
        quint32 modifiers = 0; // Carbon bits
        HotKeyID id;
    };

    void installHandler(PressHandler handler) override {
        ++handlersInstalled;
        handler_ = std::move(handler);
    }
    bool handlerInstalled() const override { return bool(handler_); }
    Ref registerKey(quint32 keyCode, quint32 modifiers, HotKeyID id) override {
        ++registrations;
        if (refuse)
            return 0;
        registered.insert(++lastRef_, Registration{keyCode, modifiers, id});
        return lastRef_;
    }
    void unregisterKey(Ref ref) override {
        unregistered.append(ref);
        registered.remove(ref);
    }

    // A press of keyCode with Carbon modifiers; false when nothing is registered for it
    // (the system would not deliver it).
    bool press(quint32 keyCode, quint32 modifiers) {
        for (const Registration& r : registered) {
            if (r.keyCode == keyCode && r.modifiers == modifiers) {
                pressID(r.id);
                return true;
            }
        }
        return false;
    }
    // A press delivered with this identifier, registered or not.
    void pressID(HotKeyID id) {
        if (handler_)
            handler_(id);
    }

    QMap<Ref, Registration> registered;
    QList<Ref> unregistered;
    bool refuse = false;
    int handlersInstalled = 0;
    int registrations = 0;

private:
    PressHandler handler_;
    Ref lastRef_ = 0;
};

} // namespace platform
