/*
 * Checks the theme by how its colours relate and not by a table of expected values: contrast() and
 * luminance() turn colours into numbers, which are then held to limits or put in order. Exact
 * values are checked where rounding or blending could change them unnoticed. The font checks look
 * at the font the system really picks, so they need both families to be available.
 */
#include "style/Theme.h"
#include "support/Contrast.h"

#include <QFontInfo>
#include <gtest/gtest.h>

#include <cmath>

// The palette's roles, as the views use them: three text tones that step down and stay
// readable on every surface they are drawn on, and state colours that darken (pressed) or
// soften (backgrounds) their base.
TEST(Theme, TextTonesStepDownAndStayReadable) {
    for (const QColor& surface : {Theme::card(), Theme::panel(), Theme::window(), Theme::field()}) {
        SCOPED_TRACE(surface.name().toStdString());
        // The limits are the WCAG ratios for enhanced body text (7) and large text (3). On pure
        // white, 1.05 / (L + 0.05) >= 7 allows a text luminance of at most 0.10, and a ratio of 3
        // allows 0.30.
        EXPECT_GE(contrast(Theme::text(), surface), 7.0);
        EXPECT_GE(contrast(Theme::text2(), surface), 3.0);
        EXPECT_GT(contrast(Theme::text(), surface), contrast(Theme::text2(), surface));
        EXPECT_GT(contrast(Theme::text2(), surface), contrast(Theme::text3(), surface));
        EXPECT_GT(contrast(Theme::text3(), surface), 1.5) << "still visible";
    }
    EXPECT_GE(contrast(Qt::white, Theme::accent()), 3.0) << "white labels on accent buttons";
}

TEST(Theme, StatesDarkenOrSoftenTheirColour) {
    EXPECT_LT(luminance(Theme::accentPress()), luminance(Theme::accent()));
    EXPECT_LT(luminance(Theme::accent()), luminance(Theme::accentSoft()));
    EXPECT_LT(luminance(Theme::green()), luminance(Theme::greenSoft()));
    // Surfaces: the card is the lightest, hover and field darken it a step at a time, and
    // lines are darker than the surfaces they separate.
    EXPECT_LT(luminance(Theme::hover()), luminance(Theme::card()));
    EXPECT_LT(luminance(Theme::field()), luminance(Theme::hover()));
    EXPECT_LT(luminance(Theme::border()), luminance(Theme::divider()));
    EXPECT_LT(luminance(Theme::divider()), luminance(Theme::panel()));
    // contrast() and luminance() ignore alpha, so their results describe what is seen only while
    // the colours are opaque.
    for (const QColor& c : {Theme::accent(), Theme::text(), Theme::card(), Theme::border(), Theme::shadow()})
        EXPECT_EQ(c.alpha(), 255) << "opacity is applied where a colour is drawn, never in the palette";
}

TEST(Theme, DrawnVariantsKeepTheirOwnValues) {
    EXPECT_EQ(Theme::accent(), Theme::accentNS());
    EXPECT_NE(Theme::text2NS(), Theme::text2());
    EXPECT_NE(Theme::shadowNS(), Theme::shadow());
    EXPECT_NEAR(Theme::shadowNS().redF(), 0.27, 1e-4);
    EXPECT_NEAR(Theme::shadowNS().greenF(), 0.16, 1e-4);
    EXPECT_NEAR(Theme::shadowNS().blueF(), 0.08, 1e-4);
    // Shows that the channel is not rounded to 8 bits: 0.27 * 255 = 68.85 would become 69, and 69
    // / 255 = 0.27059 is 0.00059 away from 0.27, just over this limit.
    EXPECT_GT(std::abs(Theme::shadowNS().redF() - 69 / 255.0), 5e-4);
}

TEST(Theme, OpacityTintMultipliesAlpha) {
    EXPECT_NEAR(Theme::withOpacity(Theme::text(), 0.85).alphaF(), 0.85, 1e-3);
    // The second call scales the alpha it finds, 0.5 * 0.5 = 0.25; replacing it would leave 0.5.
    EXPECT_NEAR(Theme::withOpacity(Theme::withOpacity(Qt::white, 0.5), 0.5).alphaF(), 0.25, 1e-3);
    // The colour channels stay as they were; premultiplying would turn 43 into about 37.
    EXPECT_EQ(Theme::withOpacity(Theme::text(), 0.85).red(), 43);
}

TEST(Theme, FontsArePixelSizedInterAndDejaVuMono) {
    const QFont ui = Theme::font(12, QFont::DemiBold);
    EXPECT_EQ(ui.pixelSize(), 12);
    EXPECT_EQ(ui.weight(), QFont::DemiBold);
    // QFont holds whole pixel sizes, so a half is rounded up here; cutting it off would give 10.
    EXPECT_EQ(Theme::font(10.5).pixelSize(), 11);
    // QFontInfo reports the font that was matched, while QFont would just repeat the family asked
    // for.
    EXPECT_EQ(QFontInfo(ui).family(), QStringLiteral("Inter"));
    const QFont mono = Theme::monoFont(11);
    EXPECT_EQ(mono.pixelSize(), 11);
    EXPECT_EQ(QFontInfo(mono).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
}

TEST(Theme, AppearanceIsLight) {
    const QPalette& p = Theme::appearance();
    // lightnessF() is HSL lightness, midway between the largest and smallest channel, and not the
    // luminance used above.
    EXPECT_GT(p.color(QPalette::Window).lightnessF(), 0.8);
    EXPECT_GT(p.color(QPalette::Base).lightnessF(), 0.9);
    EXPECT_LT(p.color(QPalette::Text).lightnessF(), 0.2);
}
