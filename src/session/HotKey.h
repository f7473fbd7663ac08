#pragma once
#include "core/Settings.h"
#include "platform/HotKeys.h"

#include <functional>

// One system-wide keyboard shortcut, registered from construction until destruction.
// Its handler runs on the main thread, on a later turn than the key press, so a
// shortcut's action (which may show a modal alert) never runs inside the key dispatch.
// Construction, destruction and presses all happen on the main thread.
class HotKey {
public:
    // The four-character code "PNBK", packed big-endian: the first half of every
    // registration's identifier.
    static constexpr quint32 signature =
        (quint32('P') << 24) | (quint32('N') << 16) | (quint32('B') << 8) | 'K';

    // Registers the shortcut through the current platform. A registration the system
    // refuses is logged; the hot key then simply never fires.
    HotKey(const Shortcut& shortcut, std::function<void()> handler);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // Unique for the life of the process; never given out again.
    quint32 id() const { return id_; }
    bool registered() const { return ref_ != 0; }

    // How many hot keys have a handler in the table. For tests.
    static int handlerCount();

private:
    static void installHandlerOnce(platform::HotKeys& service);

    platform::HotKeys& service_;
    platform::HotKeys::Ref ref_ = 0;
    quint32 id_ = 0;
};
