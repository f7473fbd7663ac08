#include "controls/Buttons.h"
#include "controls/CapsBadgesButtons.h"
#include "controls/ShortcutRecorder.h"
#include "platform/fake/FakePlatform.h"
#include "review/CommentRow.h"
#include "review/UndoToast.h"
#include "style/Symbols.h"
#include "style/Theme.h"
#include "support/Input.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

int ceilOf(qreal x) {
    return int(std::ceil(x - 1e-6));
}

// Every button of the program stands on one base: its size is its label with the look's
// padding (and, for the kit's buttons, the shadow's room); a click counts over its plate and
// not in the corner outside a rounded plate; the pointer over it makes it hovering until it
// leaves or the button hides; a disabled one ignores clicks; assistive technology sees one
// button named by its text or, when it shows only a symbol, by its help text, and can press it.
TEST(KitButtons, SizeClicksHoverAndNameFollowTheLookTable) {
    FakePlatform fake;
    PlatformScope scope(fake);
    const QFontMetricsF medium(Theme::font(12.5, QFont::Medium));
    const QFontMetricsF semibold(Theme::font(12, QFont::DemiBold));
    const QFontMetricsF regular(Theme::font(12));

    auto reload = std::make_unique<SWButton>(QString(), SWButtonStyle{SWButtonStyle::Kind::plain});
    reload->setSymbol(QStringLiteral("arrow.clockwise"), 10.5, Theme::text2());
    reload->setToolTip(QStringLiteral("Reload"));
    auto trash = std::make_unique<review::SymbolButton>(QStringLiteral("trash"), 10.5, Theme::text3());
    trash->setToolTip(QStringLiteral("Delete comment"));
    auto field = std::make_unique<ShortcutField>(ShortcutField::State::set({"Ctrl", "F"}), [] {});
    field->resize(field->sizeHint());
    field->show();

    struct Case {
        const char* name;
        QAbstractButton* button;
        QSize size;
        bool cornerTakesClicks; // the plate is square to its corner
        QString accessibleName;
    };
    auto open = std::make_unique<SWButton>(QStringLiteral("Open"), SWButtonStyle{});
    auto review = std::make_unique<StyledButton>(PillButtonStyle{false}, QStringLiteral("Review"));
    auto undo = std::make_unique<review::PlateButton>(QStringLiteral("Undo"));
    auto quiet = std::make_unique<QuietButton>(QStringLiteral("Clear"), [] {});
    const qreal symbolSide = Symbols::boxSide(10.5);
    const Case cases[] = {
        {"SWButton", open.get(), QSize(ceilOf(std::ceil(medium.horizontalAdvance("Open")) + 22 + 2), 24 + 4),
         false, "Open"},
        {"SWButton with a symbol", reload.get(), QSize(ceilOf(symbolSide + 12 + 2), 24 + 4), false, "Reload"},
        {"StyledButton", review.get(),
         QSize(ceilOf(regular.horizontalAdvance("Review") + 24), ceilOf(regular.height() + 12)), false,
         "Review"},
        {"SymbolButton", trash.get(), QSize(ceilOf(symbolSide + 6), ceilOf(symbolSide + 6)), true,
         "Delete comment"},
        {"PlateButton", undo.get(),
         QSize(ceilOf(semibold.horizontalAdvance("Undo") + 14), ceilOf(semibold.height() + 4)), false,
         "Undo"},
        {"QuietButton", quiet.get(),
         QSize(ceilOf(regular.horizontalAdvance("Clear") + 14), ceilOf(regular.height() + 6)), false,
         "Clear"},
        {"the recorder's clear button", static_cast<QAbstractButton*>(field->clearButton()), QSize(14, 14),
         false, "Clear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAbstractButton* b = c.button;
        ASSERT_NE(b, nullptr);
        ASSERT_NE(qobject_cast<KitButton*>(b), nullptr);
        EXPECT_EQ(b->sizeHint(), c.size);
        b->resize(b->sizeHint());
        int clicks = 0;
        QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });

        input::click(b, QPointF(0.2, 0.2));
        EXPECT_EQ(clicks, c.cornerTakesClicks ? 1 : 0);
        clicks = 0;
        input::click(b);
        EXPECT_EQ(clicks, 1);
        b->setEnabled(false);
        input::click(b);
        EXPECT_EQ(clicks, 1);
        b->setEnabled(true);

        auto* kit = static_cast<KitButton*>(b);
        input::enter(b);
        EXPECT_TRUE(kit->hovering());
        input::leave(b);
        EXPECT_FALSE(kit->hovering());
        b->show();
        input::enter(b);
        b->hide();
        EXPECT_FALSE(kit->hovering());

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), c.accessibleName);
        EXPECT_EQ(a->childCount(), 0);
        ASSERT_NE(a->actionInterface(), nullptr);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(clicks, 2);
    }
}

// An unseen symbol button keeps its room but draws nothing and takes no clicks.
TEST(KitButtons, UnseenSymbolButtonKeepsItsRoomAndTakesNoClicks) {
    FakePlatform fake;
    PlatformScope scope(fake);
    review::SymbolButton trash(QStringLiteral("trash"), 10.5, Theme::text3());
    const QSize seen = trash.sizeHint();
    trash.setSeen(false);
    EXPECT_EQ(trash.sizeHint(), seen);
    EXPECT_DOUBLE_EQ(trash.look().opacity, 0);
    trash.resize(seen);
    int clicks = 0;
    QObject::connect(&trash, &QAbstractButton::clicked, [&] { ++clicks; });
    input::click(&trash);
    EXPECT_EQ(clicks, 0);
    trash.setSeen(true);
    input::click(&trash);
    EXPECT_EQ(clicks, 1);
}

} // namespace
