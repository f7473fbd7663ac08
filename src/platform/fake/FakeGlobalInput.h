#pragma once
#include "platform/GlobalInput.h"

#include <QList>
#include <cmath>

namespace platform {

// Inject events with send(); its result is the program's swallow answer. Taps see the
// types of their mask, newest tap first, until one swallows, as in the system's chain.
class FakeGlobalInput : public GlobalInput {
public:
    using Type = InputEvent::Type;

    Id install(quint64 mask, Callback callback) override {
        ++installs;
        if (!canStart)
            return 0;
        taps_.prepend(Tap{++lastID_, mask, std::move(callback), true});
        return lastID_;
    }
    void enable(Id id) override {
        ++enables;
        if (Tap* t = find(id))
            t->enabled = true;
    }
    void remove(Id id) override {
        for (qsizetype i = 0; i < taps_.size(); ++i)
            if (taps_[i].id == id)
                taps_.removeAt(i--);
    }
    quint64 currentFlags() const override { return flags; }

    // Delivers one event; true when a tap swallowed it.
    bool send(const InputEvent& e) {
        const QList<Tap> taps = taps_; // a callback may remove its tap
        for (const Tap& t : taps) {
            if (!t.enabled || (quint32(e.type) < 64 && !(t.mask & InputEvent::maskBit(e.type))))
                continue;
            if (t.callback(e))
                return true;
        }
        return false;
    }
    // The system turns every tap off and tells each one why; events pass untouched until
    // a tap is enabled again.
    void disable(Type why = Type::tapDisabledByTimeout) {
        for (Tap& t : taps_)
            t.enabled = false;
        InputEvent note;
        note.type = why;
        for (const Tap& t : QList<Tap>(taps_))
            t.callback(note);
    }

    int tapCount() const { return int(taps_.size()); }
    bool enabled() const { return !taps_.isEmpty() && taps_.first().enabled; }
    quint64 mask() const { return taps_.isEmpty() ? 0 : taps_.first().mask; }

    // Events as the system stamps them: times in seconds since the fake start.
    static InputEvent flagsChanged(qint64 keyCode, quint64 flags, double seconds) {
        InputEvent e = at(Type::flagsChanged, seconds);
        e.keyCode = keyCode;
        e.flags = flags;
        return e;
    }
    static InputEvent keyDown(qint64 keyCode, double seconds = 0, quint64 flags = 0) {
        InputEvent e = at(Type::keyDown, seconds);
        e.keyCode = keyCode;
        e.flags = flags;
        return e;
    }
    static InputEvent mouse(Type type, QPointF location, double seconds = 0) {
        InputEvent e = at(type, seconds);
        e.location = location;
        return e;
    }
    // A wheel moves by lines, a trackpad (continuous) by points.
    static InputEvent scroll(QPointF location, double delta, bool continuous, double seconds = 0) {
        InputEvent e = mouse(Type::scrollWheel, location, seconds);
        e.scrollContinuous = continuous;
        (continuous ? e.scrollPointDelta : e.scrollLineDelta) = delta;
        return e;
    }

    bool canStart = true;
    int installs = 0;
    int enables = 0;
    quint64 flags = 0;

private:
    struct Tap {
        Id id;
        quint64 mask;
        Callback callback;
        bool enabled;
    };
    static InputEvent at(Type type, double seconds) {
        InputEvent e;
        e.type = type;
        e.timestamp = quint64(std::llround(seconds * 1e9));
        return e;
    }
    Tap* find(Id id) {
        for (Tap& t : taps_)
            if (t.id == id)
                return &t;
        return nullptr;
    }

    QList<Tap> taps_;
    Id lastID_ = 0;
};

} // namespace platform
