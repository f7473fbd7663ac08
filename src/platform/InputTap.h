#pragma once
#include <QPointF>
#include <functional>

namespace platform {

// A global input event. Key codes and modifier bits are the program's own (see KeyCodes).
struct InputEvent {
    enum class Type { flagsChanged, keyDown, leftMouseDown, leftMouseUp, leftMouseDragged,
                      rightMouseDown, rightMouseUp, otherMouseDown, otherMouseUp, mouseMoved,
                      scrollWheel, tapDisabledByTimeout, tapDisabledByUserInput };
    Type type = Type::mouseMoved;
    quint16 keyCode = 0;
    quint64 flags = 0;
    QPointF location; // global points
    double scrollDeltaY = 0;
    bool isRepeat = false;
};

class InputTap {
public:
    // Returns true to swallow the event.
    using Handler = std::function<bool(const InputEvent&)>;
    virtual ~InputTap() = default;
    virtual bool start(Handler handler) = 0;
    virtual void stop() = 0;
    virtual void reenable() = 0;
    virtual quint64 currentFlags() const = 0;
};

} // namespace platform
