#pragma once
#include "platform/WindowShapes.h"

#include <QPointer>
#include <QWindow>
#include <map>
#include <vector>

namespace platform {

// Keeps the last shapes given to each window; the compositor comes and goes by hand.
class FakeWindowShapes : public WindowShapes {
public:
    struct Shapes {
        std::optional<QRegion> shape;
        std::optional<QRegion> input;
        bool unshadowed = false;
        int shapeChanges = 0;
    };

    bool compositing() const override { return compositor; }
    void onCompositingChange(std::function<void()> handler) override {
        handlers_.push_back(std::move(handler));
    }
    void setShape(QWindow* window, const std::optional<QRegion>& shape) override {
        auto& s = shapes[window];
        s.shape = shape;
        ++s.shapeChanges;
    }
    void setInputShape(QWindow* window, const std::optional<QRegion>& shape) override {
        shapes[window].input = shape;
    }
    void setUnshadowed(QWindow* window) override { shapes[window].unshadowed = true; }

    // Starts or stops the compositor and tells the listeners.
    void setCompositing(bool on) {
        if (on == compositor)
            return;
        compositor = on;
        const auto handlers = handlers_;
        for (const auto& h : handlers)
            h();
    }
    // What a window was given so far (all unset when nothing).
    Shapes of(QWindow* window) const {
        const auto it = shapes.find(window);
        return it == shapes.end() ? Shapes{} : it->second;
    }

    bool compositor = true;
    std::map<QWindow*, Shapes> shapes;

private:
    std::vector<std::function<void()>> handlers_;
};

} // namespace platform
