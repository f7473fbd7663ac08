/*
 * Tests the option tables for tap and hold keys and the popup that offers them. A popup reads its
 * selection from a binding, shows one option on its button, and lays out its menu as a plan of
 * lines before building a real QMenu. The tests check the plan and the menu side by side,
 * including selections that match no option or more than one.
 */
#include "controls/Popup.h"
#include "platform/fake/FakePlatform.h"

#include <QMenu>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

TEST(PopupOptions, TapKeyTable) {
    const auto options = popupOptions<TapKey>();
    ASSERT_EQ(options.size(), 6) << "no fn: X11 cannot see it";
    int separators = 0;
    for (int i = 0; i < options.size(); ++i) {
        EXPECT_EQ(options[i].value, allCases<TapKey>()[i]);
        EXPECT_FALSE(options[i].app);
        // Adds a bool as 0 or 1, so the sum is the number of options with a separator before them.
        separators += options[i].separatorBefore;
    }
    EXPECT_EQ(separators, 1);
    EXPECT_TRUE(options[4].separatorBefore); // directly above Control
    EXPECT_EQ(options[4].title, "Ctrl");
    EXPECT_EQ(options[1].title, "Super");
    EXPECT_EQ(options[1].note, "right only");
    for (const auto& option : options)
        EXPECT_FALSE(option.symbol) << "keys are named in words, with no glyph before them";
    const auto hold = popupOptions<HoldKey>();
    ASSERT_EQ(hold.size(), 4);
    EXPECT_EQ(hold[2].value, HoldKey::command);
    EXPECT_EQ(hold[2].title, "Super");
    EXPECT_EQ(hold[0].title, "Alt");
    EXPECT_FALSE(hold[2].note);
}

TEST(SWPopup, ButtonShowsTheSelectedOption) {
    FakePlatform fake;
    PlatformScope scope(fake);
    SWPopup<TapKey> popup(popupOptions<TapKey>(), Binding<TapKey>::constant(TapKey::command));
    // The index is valid for faces() even without a match, as it then falls back to 0.
    const auto& face = popup.faces()[popup.shownIndex()];
    EXPECT_EQ(SWPopupBase::buttonTitle(face), "Super, either side");
    EXPECT_FALSE(face.symbol);
    SWPopup<HoldKey> hold(popupOptions<HoldKey>(), Binding<HoldKey>::constant(HoldKey::shift));
    EXPECT_EQ(SWPopupBase::buttonTitle(hold.faces()[hold.shownIndex()]), "Shift");
}

TEST(SWPopup, MenuChecksAndPlacesTheSelection) {
    FakePlatform fake;
    PlatformScope scope(fake);
    auto sel = Binding<TapKey>::stored(TapKey::shift);
    SWPopup<TapKey> popup(popupOptions<TapKey>(), sel);
    const auto plan = popup.menuPlan();
    ASSERT_EQ(plan.lines.size(), 7); // six items and one separator
    EXPECT_TRUE(plan.lines[4].separator);
    EXPECT_EQ(plan.lines[plan.positioned].option, 5);
    EXPECT_TRUE(plan.lines[plan.positioned].checked);

    QAction* at = nullptr;
    // The caller owns the returned menu. The action handed back through the pointer belongs to it,
    // so it must not be used after the menu is gone.
    std::unique_ptr<QMenu> menu(popup.buildMenu(&at));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->text(), "Shift");
    EXPECT_TRUE(at->isChecked());
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_TRUE(actions[4]->isSeparator());
    // Index 5 and not 4, since the separator counts as an action too. Triggering it must write the
    // choice through the binding.
    actions[5]->trigger(); // Ctrl
    EXPECT_EQ(sel(), TapKey::control);
}

TEST(SWPopup, NoMatchShowsTheFirstAndChecksNothing) {
    FakePlatform fake;
    PlatformScope scope(fake);
    QList<SWPopup<int>::Option> options{{1, std::nullopt, "One", std::nullopt, false, {}},
                                        {2, std::nullopt, "Two", QString("note"), false, AppID::codex}};
    SWPopup<int> popup(options, Binding<int>::constant(9));
    EXPECT_EQ(popup.shownIndex(), 0);
    const auto plan = popup.menuPlan();
    EXPECT_EQ(plan.positioned, -1);
    for (const auto& line : plan.lines)
        EXPECT_FALSE(line.checked);
    // A non-null marker that is never dereferenced. It shows that buildMenu() itself writes null
    // when nothing is selected, instead of leaving the pointer as it was.
    QAction* at = reinterpret_cast<QAction*>(1);
    std::unique_ptr<QMenu> menu(popup.buildMenu(&at));
    EXPECT_EQ(at, nullptr);
    // Not on screen: opening does nothing.
    popup.open();
}

TEST(SWPopup, EqualValuesPositionTheLast) {
    FakePlatform fake;
    PlatformScope scope(fake);
    // Both options hold the value 1. The button shows the first match while the menu is placed at
    // the last, so the two lookups must not be merged into one.
    QList<SWPopup<int>::Option> options{{1, std::nullopt, "A", std::nullopt, false, {}},
                                        {1, std::nullopt, "B", std::nullopt, false, {}}};
    SWPopup<int> popup(options, Binding<int>::constant(1));
    EXPECT_EQ(popup.shownIndex(), 0);
    EXPECT_EQ(popup.menuPlan().positioned, 1);
}

} // namespace
