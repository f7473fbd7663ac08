#pragma once
#include "platform/HotKeys.h"

#include <QMap>
#include <QPair>

namespace platform {

class FakeHotKeys : public HotKeys {
public:
    bool registerKey(quint32 id, quint32 keyCode, quint64 modifiers) override {
        if (refuse)
            return false;
        registered[id] = qMakePair(keyCode, modifiers);
        return true;
    }
    void unregisterKey(quint32 id) override { registered.remove(id); }
    void onPress(std::function<void(quint32)> handler) override {
        ++handlersInstalled;
        handler_ = std::move(handler);
    }
    void press(quint32 id) {
        if (handler_)
            handler_(id);
    }

    QMap<quint32, QPair<quint32, quint64>> registered;
    bool refuse = false;
    int handlersInstalled = 0;

private:
    std::function<void(quint32)> handler_;
};

} // namespace platform
