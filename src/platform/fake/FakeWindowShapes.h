#pragma once
#include "platform/WindowShapes.h"

#include <QWidget>
#include <QWindow>
#include <map>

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
    int watchCompositing(std::function<void()> handler) override {
        handlers_[++lastWatch_] = std::move(handler);
        return lastWatch_;
    }
    void endWatch(int watch) override { handlers_.erase(watch); }
    void setShape(QWindow* window, const std::optional<QRegion>& shape) override {
        auto& s = shapes[window];
        s.shape = shape;
        ++s.shapeChanges;
    }
    void setInputShape(QWindow* window, const std::optional<QRegion>& shape) override {
        shapes[window].input = shape;
    }
    void createUnshadowed(QWidget* window) override {
        window->winId();
        shapes[window->windowHandle()].unshadowed = true;
    }

    // Starts or stops the compositor and tells the watchers.
    void setCompositing(bool on) {
        if (on == compositor)
            return;
        compositor = on;
        notify(handlers_);
    }
    // What a window was given so far (all unset when nothing).
    Shapes of(QWindow* window) const {
        const auto it = shapes.find(window);
        return it == shapes.end() ? Shapes{} : it->second;
    }
    int watchers() const { return int(handlers_.size()); }

    bool compositor = true;
    std::map<QWindow*, Shapes> shapes;

private:
    Watchers handlers_;
    int lastWatch_ = 0;
};

} // namespace platform
