#pragma once
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

namespace platform {

// One entry of the tray's menu: a separator, or an item with its title, a detail shown
// after the title in a secondary colour, a key equivalent (a plain character, used with
// the platform's command modifier) and its enabled state.
struct MenuEntry {
    bool separator = false;
    QString title;
    QString detail;
    QString keyEquivalent;
    bool enabled = true;
    bool operator==(const MenuEntry&) const = default;
};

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
    // Opens a menu at the item for this one click; `chosen` gets the index of the entry
    // picked, and is not called when the menu closes without a choice.
    virtual void showMenu(const QList<MenuEntry>& entries, std::function<void(int index)> chosen) = 0;
};

} // namespace platform
