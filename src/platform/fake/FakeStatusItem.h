#pragma once
#include "platform/StatusItem.h"

namespace platform {

class FakeStatusItem : public StatusItem {
public:
    void create(const QImage& glyph) override {
        created = true;
        this->glyph = glyph;
    }
    void setTitle(const QString& t) override { title = t; }
    void setHighlighted(bool on) override { highlighted = on; }
    void onClick(std::function<void(Click, bool)> handler) override { handler_ = std::move(handler); }
    QRect screenRect() const override { return rect; }
    void setMenu(std::function<QList<MenuEntry>()> aboutToShow, std::function<void(int)> chosen) override {
        rows_ = std::move(aboutToShow);
        chooser_ = std::move(chosen);
    }
    // Opens the menu the way a tray does on a right click.
    void openMenu() override {
        menu = rows_ ? rows_() : QList<MenuEntry>();
        ++menusShown;
    }
    // Picks the entry with this title in the menu shown last.
    bool choose(const QString& title) {
        for (int i = 0; i < menu.size(); ++i)
            if (menu[i].title == title && menu[i].enabled && chooser_) {
                auto c = chooser_; // the menu stays; a choice may set it again
                c(i);
                return true;
            }
        return false;
    }
    QList<MenuEntry> menu;
    int menusShown = 0;
    void click(Click c, bool controlHeld = false) {
        if (handler_)
            handler_(c, controlHeld);
    }

    bool created = false;
    QImage glyph;
    QString title;
    bool highlighted = false;
    QRect rect{1800, 0, 24, 24};

private:
    std::function<void(Click, bool)> handler_;
    std::function<QList<MenuEntry>()> rows_;
    std::function<void(int)> chooser_;
};

} // namespace platform
