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

// A text as a menu action's label: "&" marks a mnemonic there, so a literal one is doubled.
inline QString actionLabel(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The tray icon and its one menu. The menu's rows come from its owner each time the menu is
// about to open, whoever opens it: the tray on a right click, a host that shows the exported
// menu itself, or openMenu().
class StatusItem {
public:
    enum class Click { left, right };
    virtual ~StatusItem() = default;
    virtual void create(const QImage& templateGlyph) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setHighlighted(bool on) = 0;
    virtual void onClick(std::function<void(Click, bool controlHeld)> handler) = 0;
    virtual QRect screenRect() const = 0; // global points, empty when unknown
    // `aboutToShow` gives the rows and runs just before the menu opens; `chosen` gets the
    // index of the row picked among them, and is not called when the menu closes without a
    // choice.
    virtual void setMenu(std::function<QList<MenuEntry>()> aboutToShow,
                         std::function<void(int index)> chosen) = 0;
    // Opens the menu at the item, unless it is open already (a tray that opened it on the
    // same right click, or a host showing it).
    virtual void openMenu() = 0;
};

} // namespace platform
