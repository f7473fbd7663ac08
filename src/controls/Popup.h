#pragma once
#include "controls/Binding.h"
#include "core/Agents.h"
#include "core/Settings.h"

#include <QAbstractButton>
#include <QList>
#include <optional>

class QMenu;
class QAction;

// The kit's pop-up button: the chosen option with an accent chevron badge; a click opens
// a menu of every option with the selected one checked and placed over the button. The
// value type lives in SWPopup<T>; this base draws and builds the menu by position.
class SWPopupBase : public QAbstractButton {
    Q_OBJECT
public:
    // What an option shows.
    struct Face {
        std::optional<QString> symbol;
        QString title;
        std::optional<QString> note;
        bool separatorBefore = false;
        std::optional<AppID> app;
    };

    static constexpr qreal buttonHeight = 24;
    static constexpr qreal leadingPadding = 9;
    static constexpr qreal trailingPadding = 4;
    static constexpr qreal spacing = 7;
    static constexpr qreal badge = 16;
    static constexpr qreal tile = 16;
    // Menu columns: titles start at the first tab stop, notes end at the second.
    static constexpr qreal titleTab = 22;
    static constexpr qreal noteTab = 190;

    // The title on the button: the title, then ", " and the note when there is one.
    static QString buttonTitle(const Face& face);

    // One line of the menu.
    struct MenuLine {
        bool separator = false;
        int option = -1; // index into the options (items only)
        bool checked = false;
    };
    // The menu's lines in order, and the line placed at the button (-1: default placement).
    struct MenuPlan {
        QList<MenuLine> lines;
        int positioned = -1;
    };
    MenuPlan menuPlan() const;

    virtual int shownIndex() const = 0; // first option equal to the selection, else 0
    virtual bool isSelected(int index) const = 0;
    const QList<Face>& faces() const { return faces_; }

    // Builds the menu (the caller owns it) and the action to put over the button, if any.
    QMenu* buildMenu(QAction** positioned);
    // Opens the menu over the button; does nothing while the button is not on screen.
    void open();
    // What choosing option `index` in the menu does.
    void chooseOption(int index);

    QSize sizeHint() const override;

protected:
    explicit SWPopupBase(QList<Face> faces, QWidget* parent);
    virtual void choose(int index) = 0;
    void paintEvent(QPaintEvent*) override;

private:
    QList<Face> faces_;
};

template <class T> class SWPopup : public SWPopupBase {
public:
    struct Option {
        T value;
        std::optional<QString> symbol;
        QString title;
        std::optional<QString> note;
        bool separatorBefore = false;
        std::optional<AppID> app;
    };

    SWPopup(QList<Option> options, Binding<T> selection, QWidget* parent = nullptr)
        : SWPopupBase(facesOf(options), parent), options_(std::move(options)),
          selection_(std::move(selection)) {}

    int shownIndex() const override {
        for (int i = 0; i < options_.size(); ++i)
            if (isSelected(i))
                return i;
        return 0;
    }
    bool isSelected(int index) const override { return options_[index].value == selection_(); }
    const QList<Option>& options() const { return options_; }

protected:
    void choose(int index) override { selection_.write(options_[index].value); }

private:
    static QList<Face> facesOf(const QList<Option>& options) {
        QList<Face> out;
        for (const Option& o : options)
            out.push_back(Face{o.symbol, o.title, o.note, o.separatorBefore, o.app});
        return out;
    }
    QList<Option> options_;
    Binding<T> selection_;
};

// The menus of the two key settings, one option per case in case order.
template <class E> QList<typename SWPopup<E>::Option> popupOptions();
template <> QList<SWPopup<TapKey>::Option> popupOptions<TapKey>();
template <> QList<SWPopup<HoldKey>::Option> popupOptions<HoldKey>();
