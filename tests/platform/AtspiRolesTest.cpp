#include "platform/atspi/AtspiAccessibility.h"

#include <atspi/atspi.h>
#include <gtest/gtest.h>

// The element lookup names a level from these role strings ("AXToggleButton" reads "toggle
// button"), so each toolkit role must land on the role that says what the user sees.
TEST(AtspiRoles, ToolkitRolesKeepTheirKind) {
    const std::pair<AtspiRole, const char*> cases[] = {
        {ATSPI_ROLE_TOGGLE_BUTTON, "AXToggleButton"}, {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
        {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},         {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
        {ATSPI_ROLE_SPIN_BUTTON, "AXSpinButton"},     {ATSPI_ROLE_ENTRY, "AXTextField"},
        {ATSPI_ROLE_COMBO_BOX, "AXPopUpButton"},      {ATSPI_ROLE_PAGE_TAB, "AXTab"},
        {ATSPI_ROLE_COLOR_CHOOSER, "AXColorChooser"},
    };
    for (const auto& [role, name] : cases)
        EXPECT_EQ(platform::atspi::AtspiAccessibility::roleName(role), QString(name)) << name;
}
