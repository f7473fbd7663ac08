#pragma once
#include <QtGlobal>
#include <functional>

namespace platform {

class HotKeys {
public:
    virtual ~HotKeys() = default;
    // Registers keyCode + modifiers (the program's key code and modifier bits) under id.
    // Returns false when the key cannot be grabbed.
    virtual bool registerKey(quint32 id, quint32 keyCode, quint64 modifiers) = 0;
    virtual void unregisterKey(quint32 id) = 0;
    virtual void onPress(std::function<void(quint32 id)> handler) = 0;
};

} // namespace platform
