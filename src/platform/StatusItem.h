#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>

namespace platform {

// The tray icon. The menu itself is built by its owner when a click asks for it.
class StatusItem {
public:
    enum class Click { left, right };
    virtual ~StatusItem() = default;
    virtual void create(const QImage& templateGlyph) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setHighlighted(bool on) = 0;
    virtual void onClick(std::function<void(Click, bool controlHeld)> handler) = 0;
    virtual QRect screenRect() const = 0; // global points, empty when unknown
};

} // namespace platform
