#pragma once
#include "platform/Dialogs.h"
#include "platform/Pasteboard.h"
#include "platform/Screens.h"
#include "platform/StatusItem.h"

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QScreen;
class QSystemTrayIcon;
class QTimer;
class QObject;

namespace platform {

class QtPasteboard : public Pasteboard {
public:
    void setPlainText(const QString& text) override;
    QString plainText() const override;
};

class QtDialogs : public Dialogs {
public:
    int alert(const QString& title, const QString& text, const QStringList& buttons) override;
    void notice(const QString& title, const QString& text) override;
    void chooseFolder(const QString& message, const QString& startIn, const QString& prompt,
                      std::function<void(std::optional<QString>)> done) override;
};

class QtScreens : public Screens {
public:
    QtScreens();
    ~QtScreens() override;
    QList<Display> displays() const override;
    std::optional<Display> mainDisplay() const override;
    QPointF pointer() const override;
    void onChange(std::function<void()> handler) override;

private:
    void watch(QScreen* screen);

    std::unique_ptr<QObject> context_;
    std::vector<std::function<void()>> handlers_;
    // The list as last described, on the main thread, until a screen changes: a moving
    // panel asks for it every frame.
    mutable std::optional<QList<Display>> displays_;
    bool watching_ = false; // made with the application there to tell of changes
};

// A menu row's text: the title, and the detail after a tab (drawn at the right in the
// secondary colour by the tray menu's style).
QString detailRowText(const MenuEntry& entry);
// The same row as a host shows it from the exported menu (one colour, no tab stop).
QString exportedRowText(const MenuEntry& entry);

// What is known of the tray the icon sits in: the text colour its manager publishes, the
// colour of the panel beside the icon, and whether the desktop's scheme is dark.
struct TrayLook {
    std::optional<QColor> text;
    std::optional<QColor> panel;
    bool darkScheme = false;
};
// The colour the glyph is drawn in, as a menu bar tints a template image like text: the
// tray's own text colour (unless it would not read on the panel), else dark or light,
// whichever reads better on the panel, else the one for the desktop's scheme.
QColor trayTint(const TrayLook& look);
// Whether the desktop's colour scheme is dark, as far as the toolkit's palette or a GTK
// theme named in the environment tell.
bool desktopSchemeIsDark();

// The tray's image: the glyph in `tint` (the accent while highlighted), with the title's
// count drawn over it whole (every digit, at a size the tray shows legibly).
QImage trayIcon(const QImage& glyph, const QString& title, bool highlighted,
                const QColor& tint = QColor(40, 40, 40));

class QtStatusItem : public StatusItem {
public:
    QtStatusItem();
    ~QtStatusItem() override;
    void create(const QImage& templateGlyph) override;
    void setTitle(const QString& title) override;
    void setHighlighted(bool on) override;
    void onClick(std::function<void(Click, bool)> handler) override;
    QRect screenRect() const override;
    void setMenu(std::function<QList<MenuEntry>()> aboutToShow, std::function<void(int)> chosen) override;
    void openMenu() override;
    // The tray's menu (also the one exported to a host), once set.
    QMenu* lastMenu() const;
    // Where a native window's top-left corner is on the screen. An icon docked in an
    // XEmbed tray lives inside the tray's window, and Qt knows only its place there.
    void setLocator(std::function<std::optional<QPoint>(quintptr window)> locator) {
        locator_ = std::move(locator);
    }
    // Tells the look of the tray around the icon's rectangle (empty when unknown); asked
    // each time the icon is drawn.
    void setLookSource(std::function<TrayLook(const QRect& icon)> source) {
        lookSource_ = std::move(source);
        refresh();
        if (tray_)
            watchLook();
    }

private:
    void refresh();
    void rebuildMenu();
    QColor currentTint() const;
    void watchLook();
    std::function<std::optional<QPoint>(quintptr)> locator_;
    std::function<TrayLook(const QRect&)> lookSource_;
    std::unique_ptr<QTimer> lookTimer_;
    QColor drawnTint_;
    std::function<QList<MenuEntry>()> rows_;
    std::function<void(int)> chosen_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QImage glyph_;
    QString title_;
    bool highlighted_ = false;
    std::function<void(Click, bool)> handler_;
};

} // namespace platform
