#pragma once
#include "platform/Dialogs.h"
#include "platform/Pasteboard.h"
#include "platform/Screens.h"
#include "platform/StatusItem.h"

#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;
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
    std::unique_ptr<QObject> context_;
    std::vector<std::function<void()>> handlers_;
};

// A menu row's text: the title, and the detail after a tab (drawn at the right in the
// secondary colour by the tray menu's style).
QString detailRowText(const MenuEntry& entry);

// The tray's image: the glyph, tinted, with the title's count drawn over it whole (every
// digit, at a size the tray shows legibly).
QImage trayIcon(const QImage& glyph, const QString& title, bool highlighted);

class QtStatusItem : public StatusItem {
public:
    QtStatusItem();
    ~QtStatusItem() override;
    void create(const QImage& templateGlyph) override;
    void setTitle(const QString& title) override;
    void setHighlighted(bool on) override;
    void onClick(std::function<void(Click, bool)> handler) override;
    QRect screenRect() const override;
    void showMenu(const QList<MenuEntry>& entries, std::function<void(int)> chosen) override;
    // The menu opened last, while it is open.
    QMenu* lastMenu() const;
    // Where a native window's top-left corner is on the screen. An icon docked in an
    // XEmbed tray lives inside the tray's window, and Qt knows only its place there.
    void setLocator(std::function<std::optional<QPoint>(quintptr window)> locator) {
        locator_ = std::move(locator);
    }

private:
    void refresh();
    std::function<std::optional<QPoint>(quintptr)> locator_;
    QPointer<QMenu> lastMenu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QImage glyph_;
    QString title_;
    bool highlighted_ = false;
    std::function<void(Click, bool)> handler_;
};

} // namespace platform
