#include "style/Theme.h"

#include <QFontInfo>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Named {
    const char* name;
    const QColor& (*get)();
    int r, g, b;
};

const std::vector<Named>& table() {
    static const std::vector<Named> t{
        {"accent", Theme::accent, 240, 83, 45},       {"accentSoft", Theme::accentSoft, 253, 234, 226},
        {"accentPress", Theme::accentPress, 218, 68, 35}, {"panel", Theme::panel, 255, 252, 248},
        {"window", Theme::window, 250, 246, 242},     {"card", Theme::card, 255, 253, 251},
        {"hover", Theme::hover, 247, 240, 234},       {"field", Theme::field, 244, 237, 231},
        {"border", Theme::border, 232, 223, 215},     {"divider", Theme::divider, 239, 232, 225},
        {"track", Theme::track, 238, 230, 223},       {"text", Theme::text, 43, 36, 32},
        {"text2", Theme::text2, 122, 112, 105},       {"text3", Theme::text3, 168, 157, 148},
        {"running", Theme::running, 52, 199, 89},     {"green", Theme::green, 46, 158, 79},
        {"greenSoft", Theme::greenSoft, 227, 243, 231}, {"shadow", Theme::shadow, 69, 41, 20},
        {"accentNS", Theme::accentNS, 240, 83, 45},   {"textNS", Theme::textNS, 43, 36, 32},
        {"text2NS", Theme::text2NS, 143, 132, 123},   {"cardNS", Theme::cardNS, 255, 253, 251},
    };
    return t;
}

} // namespace

TEST(Theme, EveryColourHasItsComponentsAndFullAlpha) {
    for (const auto& c : table()) {
        const QColor& colour = c.get();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(colour.spec(), QColor::Rgb);
        EXPECT_NEAR(colour.redF(), c.r / 255.0, 1e-4);
        EXPECT_NEAR(colour.greenF(), c.g / 255.0, 1e-4);
        EXPECT_NEAR(colour.blueF(), c.b / 255.0, 1e-4);
        EXPECT_EQ(colour.red(), c.r);
        EXPECT_EQ(colour.green(), c.g);
        EXPECT_EQ(colour.blue(), c.b);
        EXPECT_EQ(colour.alphaF(), 1.0f);
        // Created once: the same object every time.
        EXPECT_EQ(&c.get(), &colour);
    }
}

TEST(Theme, DrawnVariantsKeepTheirOwnValues) {
    EXPECT_EQ(Theme::accent(), Theme::accentNS());
    EXPECT_NE(Theme::text2NS(), Theme::text2());
    EXPECT_NE(Theme::shadowNS(), Theme::shadow());
    EXPECT_NEAR(Theme::shadowNS().redF(), 0.27, 1e-4);
    EXPECT_NEAR(Theme::shadowNS().greenF(), 0.16, 1e-4);
    EXPECT_NEAR(Theme::shadowNS().blueF(), 0.08, 1e-4);
    EXPECT_GT(std::abs(Theme::shadowNS().redF() - 69 / 255.0), 5e-4);
}

TEST(Theme, OpacityTintMultipliesAlpha) {
    EXPECT_NEAR(Theme::withOpacity(Theme::text(), 0.85).alphaF(), 0.85, 1e-3);
    EXPECT_NEAR(Theme::withOpacity(Theme::withOpacity(Qt::white, 0.5), 0.5).alphaF(), 0.25, 1e-3);
    EXPECT_EQ(Theme::withOpacity(Theme::text(), 0.85).red(), 43);
}

TEST(Theme, FontsArePixelSizedInterAndDejaVuMono) {
    const QFont ui = Theme::font(12, QFont::DemiBold);
    EXPECT_EQ(ui.pixelSize(), 12);
    EXPECT_EQ(ui.weight(), QFont::DemiBold);
    EXPECT_EQ(Theme::font(10.5).pixelSize(), 11);
    EXPECT_EQ(QFontInfo(ui).family(), QStringLiteral("Inter"));
    const QFont mono = Theme::monoFont(11);
    EXPECT_EQ(mono.pixelSize(), 11);
    EXPECT_EQ(QFontInfo(mono).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
}

TEST(Theme, AppearanceIsLight) {
    const QPalette& p = Theme::appearance();
    EXPECT_GT(p.color(QPalette::Window).lightnessF(), 0.8);
    EXPECT_GT(p.color(QPalette::Base).lightnessF(), 0.9);
    EXPECT_LT(p.color(QPalette::Text).lightnessF(), 0.2);
}
