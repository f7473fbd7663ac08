/*
 * Builds the colours, the light palette and the fonts that the views draw with. Colours and
 * palette are made once and handed out by const reference, so callers share one object, and
 * withOpacity changes a copy. Fonts are built anew on each call from a shared family list.
 * applyAppearance sets the text roles too, so setTextColour has to run after it on the same widget
 * or its colour is lost.
 */
#include "style/Theme.h"

#include <QStringList>
#include <QWidget>
#include <QtMath>

namespace Theme {

// 240 becomes 240 / 255, about 0.941. Nothing is clamped here, so callers keep each component
// within 0 to 255.
QColor rgb(int red, int green, int blue) {
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), 1.0f);
}

// Each use defines one function with its own static, so a new colour needs a line below and a
// declaration in the header.
#define SNAGWISE_THEME_COLOUR(name, r, g, b)                                                                 \
    const QColor& name() {                                                                                   \
        static const QColor value = rgb(r, g, b);                                                            \
        return value;                                                                                        \
    }

// textNS and cardNS repeat the numbers of text and card but are separate objects: changing one
// leaves the other as it was.
SNAGWISE_THEME_COLOUR(accentNS, 240, 83, 45)
SNAGWISE_THEME_COLOUR(accentSoft, 253, 234, 226)
SNAGWISE_THEME_COLOUR(accentPress, 218, 68, 35)
SNAGWISE_THEME_COLOUR(panel, 255, 252, 248)
SNAGWISE_THEME_COLOUR(window, 250, 246, 242)
SNAGWISE_THEME_COLOUR(card, 255, 253, 251)
SNAGWISE_THEME_COLOUR(hover, 247, 240, 234)
SNAGWISE_THEME_COLOUR(field, 244, 237, 231)
SNAGWISE_THEME_COLOUR(border, 232, 223, 215)
SNAGWISE_THEME_COLOUR(divider, 239, 232, 225)
SNAGWISE_THEME_COLOUR(track, 238, 230, 223)
SNAGWISE_THEME_COLOUR(text, 43, 36, 32)
SNAGWISE_THEME_COLOUR(text2, 122, 112, 105)
SNAGWISE_THEME_COLOUR(text3, 168, 157, 148)
SNAGWISE_THEME_COLOUR(running, 52, 199, 89)
SNAGWISE_THEME_COLOUR(green, 46, 158, 79)
SNAGWISE_THEME_COLOUR(greenSoft, 227, 243, 231)
SNAGWISE_THEME_COLOUR(shadow, 69, 41, 20)
SNAGWISE_THEME_COLOUR(textNS, 43, 36, 32)
SNAGWISE_THEME_COLOUR(text2NS, 143, 132, 123)
SNAGWISE_THEME_COLOUR(cardNS, 255, 253, 251)

#undef SNAGWISE_THEME_COLOUR

const QColor& accent() {
    // The view accent is the drawn accent itself, so the two can never drift apart.
    static const QColor value = accentNS();
    return value;
}

// Close to shadow but not equal: 0.27 is 68.85 of 255 where shadow has 69, so the two cannot be
// swapped without a slight change of tint.
const QColor& shadowNS() {
    static const QColor value = QColor::fromRgbF(0.27f, 0.16f, 0.08f, 1.0f);
    return value;
}

// The factor is held to 0 to 1, so a colour never becomes more opaque than it was: alpha 0.5 with
// opacity 0.5 gives 0.25, and opacity 1.5 leaves 0.5.
QColor withOpacity(const QColor& colour, qreal opacity) {
    QColor c = colour;
    c.setAlphaF(float(colour.alphaF() * qBound(0.0, opacity, 1.0)));
    return c;
}

const QPalette& appearance() {
    static const QPalette value = [] {
        // A plain light palette built from fixed system-neutral greys (not from the theme
        // colours): native controls inside our windows look as they would in light mode.
        const QColor windowBg(239, 239, 239);
        const QColor base(255, 255, 255);
        const QColor ink(0, 0, 0);
        const QColor disabledInk(128, 128, 128);
        QPalette p;
        // Without a colour group, setColor fills the active, inactive and disabled groups alike,
        // so a window looks the same when it loses focus.
        p.setColor(QPalette::Window, windowBg);
        p.setColor(QPalette::WindowText, ink);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
        p.setColor(QPalette::Text, ink);
        p.setColor(QPalette::Button, windowBg);
        p.setColor(QPalette::ButtonText, ink);
        p.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
        p.setColor(QPalette::ToolTipText, ink);
        // Black at alpha 64 of 255, about a quarter, so the field's background shows through the
        // hint.
        p.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 64));
        p.setColor(QPalette::Highlight, QColor(0, 99, 225));
        p.setColor(QPalette::HighlightedText, base);
        p.setColor(QPalette::Link, QColor(0, 104, 218));
        p.setColor(QPalette::BrightText, base);
        p.setColor(QPalette::Light, base);
        p.setColor(QPalette::Midlight, QColor(227, 227, 227));
        p.setColor(QPalette::Mid, QColor(184, 184, 184));
        p.setColor(QPalette::Dark, QColor(159, 159, 159));
        p.setColor(QPalette::Shadow, QColor(118, 118, 118));
        // Has to follow the calls above, which would otherwise overwrite the disabled greys with
        // ink.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, disabledInk);
        return p;
    }();
    return value;
}

// A null widget is ignored here, whereas setTextColour needs a real one.
void applyAppearance(QWidget* widget) {
    if (widget)
        widget->setPalette(appearance());
}

// Starts from the widget's present palette, so its other roles stay. Both colours go to every
// group, which means a disabled widget shows this colour too, not the disabled grey.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    widget->setPalette(pal);
}

namespace {

// Qt refuses pixel sizes of zero or less, hence the floor of 1: 12.5 gives 13, and 0.3 rounds to 0
// and becomes 1.
QFont makeFont(const QStringList& families, qreal size, QFont::Weight weight) {
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace

QFont font(qreal size, QFont::Weight weight) {
    static const QStringList families{QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")};
    return makeFont(families, size, weight);
}

QFont monoFont(qreal size, QFont::Weight weight) {
    static const QStringList families{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")};
    QFont f = makeFont(families, size, weight);
    // Guides Qt's choice of a substitute when neither family is installed.
    f.setStyleHint(QFont::Monospace);
    return f;
}

} // namespace Theme
