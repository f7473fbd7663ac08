#pragma once
#include <QtGlobal>
#include <functional>

namespace platform {

// The identifier a hot key is registered under: the program's four-character signature
// and its own number.
struct HotKeyID {
    quint32 signature = 0;
    quint32 id = 0;
    bool operator==(const HotKeyID&) const = default;
};

// System-wide keyboard shortcuts. Everything runs on the main thread.
class HotKeys {
public:
    using Ref = quint64; // 0 is never a valid registration
    // Called for every press of a registered key with the identifier it was registered
    // under; an identifier that cannot be read arrives as {0, 0}.
    using PressHandler = std::function<void(HotKeyID)>;

    virtual ~HotKeys() = default;
    // Installs the one handler for the presses of every registered key; it stays for the
    // life of the process.
    virtual void installHandler(PressHandler handler) = 0;
    virtual bool handlerInstalled() const = 0;
    // Grabs keyCode (the program's key code) with carbonModifiers (command 0x100, shift
    // 0x200, option 0x800, control 0x1000). 0 when the key cannot be had (taken by
    // another program, no display).
    virtual Ref registerKey(quint32 keyCode, quint32 carbonModifiers, HotKeyID id) = 0;
    virtual void unregisterKey(Ref ref) = 0;
};

} // namespace platform
