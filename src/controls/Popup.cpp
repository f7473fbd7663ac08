/*
 * Paints the pop-up button and builds the menu it opens. A click runs open(), where buildMenu()
 * turns the plan from menuPlan() into rows and the menu appears with the checked row over the
 * button. A chosen row triggers its action, which goes through chooseOption() to the subclass's
 * choose() and then asks for a new size and a repaint. sizeHint() and paintEvent() add up the same
 * fonts and spacings separately, so a change to one needs the same change in the other. The option
 * lists of the two key settings stand at the end.
 */
#include "controls/Popup.h"
#include "platform/StatusItem.h"

#include "controls/Paint.h"
#include "controls/Tiles.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>
#include <cmath>

namespace {

QFont titleFont() {
    return Theme::font(12.5, QFont::Normal);
}
QFont symbolFont() {
    return Theme::font(12, QFont::DemiBold);
}
QFont menuSymbolFont() {
    return Theme::font(13, QFont::DemiBold);
}
QFont menuTitleFont() {
    return Theme::font(13, QFont::Normal);
}
QFont menuNoteFont() {
    return Theme::font(11, QFont::Normal);
}
// The label colours menus use for secondary and tertiary text.
QColor secondaryLabel() {
    return kit::black(0.5);
}
QColor tertiaryLabel() {
    return kit::black(0.26);
}

constexpr qreal kRowHeight = 22;
constexpr qreal kCheckColumn = 20; // room for the check mark before the columns
constexpr qreal kRowTrailing = 14;

// One item of the menu: check mark, symbol column, title at the first tab stop and the
// note flush right at the second.
class MenuRow : public QWidget {
public:
    MenuRow(const SWPopupBase::Face& face, bool checked, QMenu* menu, QAction* action)
        : QWidget(menu), face_(face), checked_(checked), menu_(menu), action_(action) {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        qreal w = kCheckColumn + SWPopupBase::titleTab + kit::textWidth(menuTitleFont(), face_.title);
        // A note ends at a fixed tab stop, so a row with a note is at least 20 + 190 + 14 = 224
        // wide. Without a note, a title 100 wide gives 20 + 22 + 100 + 14 = 156.
        if (face_.note)
            w = std::max(w, kCheckColumn + SWPopupBase::noteTab);
        return QSize(int(std::ceil(w + kRowTrailing)), int(kRowHeight));
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release outside the row chooses nothing, so a press can be cancelled by dragging away.
        // The row handles the release itself, so it must both trigger the action and close the
        // menu.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            action_->trigger(), menu_->close();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Both the pointer and the arrow keys can make a row hot: underMouse() covers the first,
        // the menu's active action the second.
        const bool hot = underMouse() || menu_->activeAction() == action_;
        if (hot)
            kit::fill(p, kit::roundedRect(QRectF(rect()).adjusted(5, 0, -5, 0), 4), Theme::accent());
        const QColor primary = hot ? QColor(Qt::white) : QColor(Qt::black);
        const qreal x0 = kCheckColumn;
        const QRectF row(0, 0, width(), height());
        if (checked_)
            Symbols::paint(p, QStringLiteral("checkmark"), QRectF(4, 0, kCheckColumn - 4, height()), 11,
                           primary, QFont::Bold);
        if (face_.symbol) {
            p.setFont(menuSymbolFont());
            p.setPen(hot ? primary : secondaryLabel());
            p.drawText(row.adjusted(x0, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, *face_.symbol);
        }
        p.setFont(menuTitleFont());
        p.setPen(primary);
        p.drawText(row.adjusted(x0 + SWPopupBase::titleTab, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   face_.title);
        if (face_.note) {
            p.setFont(menuNoteFont());
            p.setPen(hot ? primary : tertiaryLabel());
            // The note is right-aligned in a box from 20 to 20 + 190 = 210, so notes end at the
            // same x whatever the row's width.
            p.drawText(QRectF(x0, 0, SWPopupBase::noteTab, height()), Qt::AlignRight | Qt::AlignVCenter,
                       *face_.note);
        }
    }

private:
    SWPopupBase::Face face_;
    bool checked_;
    QMenu* menu_;
    QAction* action_;
};

// Width of the button's content up to the end of the title. An app tile wins over a symbol when a
// face has both, as in paintEvent(); the tile adds 16 + 7 = 23 before the title.
qreal labelWidth(const SWPopupBase::Face& f) {
    qreal w = 0;
    if (f.app)
        w += SWPopupBase::tile + SWPopupBase::spacing;
    else if (f.symbol)
        w += kit::textWidth(symbolFont(), *f.symbol) + SWPopupBase::spacing;
    return w + kit::textWidth(titleFont(), SWPopupBase::buttonTitle(f));
}

} // namespace

SWPopupBase::SWPopupBase(QList<Face> faces, QWidget* parent)
    : QAbstractButton(parent), faces_(std::move(faces)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

QString SWPopupBase::buttonTitle(const Face& face) {
    return face.note ? face.title + QStringLiteral(", ") + *face.note : face.title;
}

SWPopupBase::MenuPlan SWPopupBase::menuPlan() const {
    MenuPlan plan;
    for (int i = 0; i < faces_.size(); ++i) {
        // Separators take up lines too, so line and option numbers drift apart. With three
        // options, a separator before the third and the third selected, the lines are 0, 1,
        // separator, 2 and `positioned` is 3.
        if (faces_[i].separatorBefore)
            plan.lines.push_back(MenuLine{true, -1, false});
        const bool checked = isSelected(i);
        plan.lines.push_back(MenuLine{false, i, checked});
        // With several equal values the last one is placed at the button.
        if (checked)
            plan.positioned = int(plan.lines.size()) - 1;
    }
    return plan;
}

QMenu* SWPopupBase::buildMenu(QAction** positioned) {
    // Created without a parent, so the menu is not deleted along with the button; its actions are
    // its children and go with it.
    auto* menu = new QMenu();
    // Menus keep the light look whatever the desktop's theme.
    Theme::applyAppearance(menu);
    menu->setFont(menuTitleFont());
    const MenuPlan plan = menuPlan();
    if (positioned)
        *positioned = nullptr;
    // The menu can outlive the button, and the connections below hang on the menu, so the handler
    // checks this guarded pointer before calling back.
    QPointer<SWPopupBase> self(this);
    for (int l = 0; l < plan.lines.size(); ++l) {
        const MenuLine& line = plan.lines[l];
        if (line.separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = new QWidgetAction(menu);
        action->setText(platform::actionLabel(faces_[line.option].title)); // "&" is no mnemonic here
        action->setCheckable(true);
        action->setChecked(line.checked);
        action->setDefaultWidget(new MenuRow(faces_[line.option], line.checked, menu, action));
        const int index = line.option;
        QObject::connect(action, &QAction::triggered, menu, [self, index] {
            if (self)
                self->chooseOption(index);
        });
        menu->addAction(action);
        // Compares line numbers, not option numbers. With nothing selected `positioned` is -1 and
        // the caller's pointer stays null.
        if (l == plan.positioned && positioned)
            *positioned = action;
    }
    // Arrow keys move the active item without moving the mouse; repaint the rows then.
    QObject::connect(menu, &QMenu::hovered, menu, [menu] {
        for (QWidget* w : menu->findChildren<QWidget*>())
            w->update();
    });
    return menu;
}

void SWPopupBase::chooseOption(int index) {
    if (index < 0 || index >= faces_.size())
        return;
    // The new value must be written first: updateGeometry() makes the layout ask for sizeHint()
    // again, which reads the selection to find the shown face.
    choose(index);
    updateGeometry();
    update();
}

void SWPopupBase::open() {
    if (!isVisible() || !window()->isVisible())
        return;
    QAction* at = nullptr;
    QMenu* menu = buildMenu(&at);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Qt places the menu so that `at` lies at the button's top-left corner; with a null `at` the
    // menu's own corner goes there.
    menu->popup(mapToGlobal(QPoint(0, 0)), at);
}

QSize SWPopupBase::sizeHint() const {
    const Face& f = faces_.value(shownIndex());
    // For a label 50.3 wide: 9 + 50.3 + 7 + 16 + 4 = 86.3, rounded up to 87, plus 2 gives 89. The
    // height is 24 + 4 = 28.
    const qreal w = leadingPadding + labelWidth(f) + spacing + badge + trailingPadding;
    return QSize(int(std::ceil(w)) + 2, int(buttonHeight) + 4); // room for the shadow
}

void SWPopupBase::paintEvent(QPaintEvent*) {
    if (faces_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Face& f = faces_[shownIndex()];
    // The body leaves 1 free at each side and, at the hinted height of 28, 2 above and below,
    // where the shadow moved down by 1 can show.
    const QRectF body(1, (height() - buttonHeight) / 2, width() - 2, buttonHeight);
    const QPainterPath shape = kit::roundedRect(body, 7);
    kit::shadow(p, shape, Theme::withOpacity(Theme::shadow(), 0.1), 0.75, 0, 1);
    kit::fill(p, shape, Qt::white);
    kit::strokeInside(p, body, 7, 0.5, kit::black(0.14));

    qreal x = body.left() + leadingPadding;
    const qreal cy = body.center().y();
    if (f.app) {
        AppTile::paint(p, *f.app, QRectF(x, cy - tile / 2, tile, tile));
        x += tile + spacing;
    } else if (f.symbol) {
        p.setFont(symbolFont());
        p.setPen(Theme::text2());
        const qreal w = kit::textWidth(symbolFont(), *f.symbol);
        p.drawText(QRectF(x, body.top(), w, buttonHeight), Qt::AlignLeft | Qt::AlignVCenter, *f.symbol);
        x += w + spacing;
    }
    const QString title = buttonTitle(f);
    const qreal tw = kit::textWidth(titleFont(), title);
    p.setFont(titleFont());
    p.setPen(Theme::text());
    p.drawText(QRectF(x, body.top(), tw, buttonHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
    x += tw + spacing;
    const QRectF badgeRect(x, cy - badge / 2, badge, badge);
    kit::fill(p, kit::roundedRect(badgeRect, 4), Theme::accent());
    Symbols::paint(p, QStringLiteral("chevron.up.chevron.down"), badgeRect, 8, Qt::white, QFont::Bold);
}

// ---------------------------------------------------------------------------------------

// The keys are named in words, as the desktop names them; no glyph stands before the name.
template <> QList<SWPopup<TapKey>::Option> popupOptions<TapKey>() {
    using O = SWPopup<TapKey>::Option;
    const QString either = QStringLiteral("either side");
    const QString right = QStringLiteral("right only");
    // The right-hand keys borrow the glyph of the plain key, so both variants share one name and
    // the note tells the side.
    const auto name = [](TapKey key) {
        return glyph(key == TapKey::rightCommand  ? TapKey::command
                     : key == TapKey::rightOption ? TapKey::option
                                                  : key);
    };
    // Control and shift carry no note, so their button title is the bare name; the separator sets
    // them apart from the keys that name a side.
    return {
        O{TapKey::command, std::nullopt, name(TapKey::command), either, false, {}},
        O{TapKey::rightCommand, std::nullopt, name(TapKey::rightCommand), right, false, {}},
        O{TapKey::option, std::nullopt, name(TapKey::option), either, false, {}},
        O{TapKey::rightOption, std::nullopt, name(TapKey::rightOption), right, false, {}},
        O{TapKey::control, std::nullopt, name(TapKey::control), std::nullopt, true, {}},
        O{TapKey::shift, std::nullopt, name(TapKey::shift), std::nullopt, false, {}},
    };
}

template <> QList<SWPopup<HoldKey>::Option> popupOptions<HoldKey>() {
    using O = SWPopup<HoldKey>::Option;
    QList<O> options;
    for (HoldKey key : allCases<HoldKey>())
        options << O{key, std::nullopt, glyph(key), std::nullopt, false, {}};
    return options;
}
