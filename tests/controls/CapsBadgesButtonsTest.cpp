/*
 * Checks the look and geometry of pill and soft buttons, key caps and number badges. One test
 * compares the styles' look values directly, while others read size hints or draw a widget into a
 * transparent image at double resolution and sample single pixels. The sampling tests rely on the
 * render helper giving the widget its hinted size first, so a press aimed at the middle, or a
 * sample at half the height, lands where expected. Colours are compared with a tolerance and alpha
 * is checked apart from them, since pressed and dimmed buttons are stored translucent.
 */
#include "controls/CapsBadgesButtons.h"
#include "style/Theme.h"
#include "support/Input.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Resizes the widget to its size hint as a side effect, so callers can read width() and height()
// afterwards. The image has two pixels per point. DrawChildren without DrawWindowBackground leaves
// the unpainted parts transparent, which the alpha checks on corners and plain pills depend on.
QImage render(QWidget& w) {
    w.resize(w.sizeHint());
    QImage img(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The colour at a point given in points.
QColor at(const QImage& img, qreal x, qreal y) {
    // With two pixels per point, x = 2.5 reads pixel column 5. A coordinate at the far edge would
    // round to a column past the image, so samples must stay inside the widget.
    return img.pixelColor(qRound(x * 2), qRound(y * 2));
}

// Ignores alpha, so callers that care about opacity have to check it separately. The tolerance
// applies to each channel and absorbs the rounding of premultiplied 8-bit storage.
bool sameRgb(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(ButtonLooks, FillLabelAndFadePerState) {
    // One expected look for each combination of style, prominence and pressed state. Pressing
    // changes the opacity in every pair, but the plain pill is the one that also gains a fill.
    struct Row {
        const char* name;
        ButtonLook look;
        QColor fill, label;
        QFont::Weight weight;
        qreal opacity;
    };
    const QColor none(Qt::transparent), white(Qt::white);
    const Row rows[] = {
        {"pill", PillButtonStyle{false}.look(false), none, Theme::text(), QFont::Normal, 1},
        {"pill pressed", PillButtonStyle{false}.look(true), Theme::field(), Theme::text(), QFont::Normal,
         0.85},
        {"pill prominent", PillButtonStyle{true}.look(false), Theme::accent(), white, QFont::DemiBold, 1},
        {"pill prominent pressed", PillButtonStyle{true}.look(true), Theme::accent(), white, QFont::DemiBold,
         0.85},
        {"soft", SoftButtonStyle{false}.look(false), Theme::field(), Theme::text(), QFont::Medium, 1},
        {"soft pressed", SoftButtonStyle{false}.look(true), Theme::field(), Theme::text(), QFont::Medium,
         0.8},
        {"soft prominent", SoftButtonStyle{true}.look(false), Theme::accent(), white, QFont::DemiBold, 1},
        {"soft prominent pressed", SoftButtonStyle{true}.look(true), Theme::accent(), white, QFont::DemiBold,
         0.8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Fully clear fills are compared by alpha alone, because QColor equality would also
        // compare the red, green and blue of a colour nobody can see.
        EXPECT_EQ(r.look.fill.alpha() == 0, r.fill.alpha() == 0);
        if (r.fill.alpha() > 0) {
            EXPECT_EQ(r.look.fill, r.fill);
        }
        EXPECT_EQ(r.look.label, r.label);
        EXPECT_EQ(r.look.weight, r.weight);
        EXPECT_DOUBLE_EQ(r.look.opacity, r.opacity);
        EXPECT_DOUBLE_EQ(r.look.fontSize, 12);
    }
    // A default-constructed style is used here, as padding and shape are checked once per style
    // and not per state.
    const ButtonLook pill = PillButtonStyle{}.look(false);
    EXPECT_EQ(pill.padding, QMarginsF(12, 6, 12, 6));
    EXPECT_EQ(pill.shape, ButtonLook::Shape::Capsule);
    const ButtonLook soft = SoftButtonStyle{}.look(false);
    EXPECT_EQ(soft.padding, QMarginsF(11, 6, 11, 6));
    EXPECT_EQ(soft.shape, ButtonLook::Shape::RoundedRect);
    EXPECT_DOUBLE_EQ(soft.radius, 8);
    EXPECT_FALSE(soft.shrinks);
}

TEST(StyledButton, SizeIsLabelPlusPadding) {
    StyledButton soft(SoftButtonStyle{true}, QStringLiteral("Save"));
    const QFontMetricsF fm(Theme::font(12, QFont::DemiBold));
    EXPECT_NEAR(soft.labelSize().width(), fm.horizontalAdvance(QStringLiteral("Save")), 1e-6);
    // The 22 is the soft padding of 11 on both sides. Taking off 1e-6 before rounding up keeps
    // floating-point noise from costing a pixel: 50.0000001 has to give 50, not 51.
    EXPECT_EQ(soft.sizeHint().width(), qCeil(fm.horizontalAdvance(QStringLiteral("Save")) + 22 - 1e-6));
    EXPECT_EQ(soft.sizeHint().height(), qCeil(fm.height() + 12 - 1e-6));
    // The soft button's label keeps its ideal size; the pill's may be cut.
    EXPECT_EQ(soft.minimumSizeHint(), soft.sizeHint());
    StyledButton pill(PillButtonStyle{false}, QStringLiteral("Review"));
    // Only the width may give way; the height stays the same, so a squeezed pill still has room
    // for its line of text.
    EXPECT_LT(pill.minimumSizeHint().width(), pill.sizeHint().width());
    EXPECT_EQ(pill.minimumSizeHint().height(), pill.sizeHint().height());

    // A leading symbol adds its square and the gap.
    const qreal plain = pill.labelSize().width();
    pill.setSymbol(QStringLiteral("list.bullet"));
    // Strictly greater than the gap alone, so the symbol's own width must have been added too. Its
    // exact size is left open.
    EXPECT_GT(pill.labelSize().width(), plain + StyledButton::kSymbolSpacing);
}

TEST(StyledButton, PlainPillShowsFillOnlyWhilePressed) {
    StyledButton b(PillButtonStyle{false}, QStringLiteral("Review"));
    const QImage idle = render(b);
    // Between the left padding and the label: background only.
    const qreal y = b.height() / 2.0;
    // The pill's left padding is 12, so x = 8 at half height is inside the capsule yet clear of
    // the label.
    EXPECT_EQ(at(idle, 8, y).alpha(), 0);
    // There is no release, so the button stays down while the second image is drawn.
    input::press(&b, QPointF(b.width() / 2.0, y));
    ASSERT_TRUE(b.isDown());
    const QImage down = render(b);
    const QColor c = at(down, 8, y);
    EXPECT_TRUE(sameRgb(c, Theme::field()));
    // The fill is drawn at the pressed opacity onto a transparent image, so the pixel's alpha is
    // that opacity itself: 0.85 is stored as about 217 of 255.
    EXPECT_NEAR(c.alphaF(), 0.85, 0.02);
}

TEST(StyledButton, SoftKeepsItsFillAndFadesWhenPressed) {
    StyledButton b(SoftButtonStyle{false}, QStringLiteral("Delete"));
    // Taken from the size hint because the button has not been resized yet; render() then gives it
    // this same height.
    const qreal y = b.sizeHint().height() / 2.0;
    const QImage idle = render(b);
    // x = 5 is within the left padding of 11, and at half height the rounded corners do not reach
    // it.
    EXPECT_TRUE(sameRgb(at(idle, 5, y), Theme::field()));
    EXPECT_EQ(at(idle, 5, y).alpha(), 255);
    input::press(&b, QPointF(b.width() / 2.0, y));
    const QImage down = render(b);
    EXPECT_TRUE(sameRgb(at(down, 5, y), Theme::field()));
    EXPECT_NEAR(at(down, 5, y).alphaF(), 0.8, 0.02);
}

TEST(StyledButton, OnlyTheShapeTakesClicks) {
    StyledButton pill(PillButtonStyle{true}, QStringLiteral("Send…"));
    StyledButton soft(SoftButtonStyle{true}, QStringLiteral("Save"));
    for (StyledButton* b : {&pill, &soft}) {
        b->resize(b->sizeHint());
        int clicks = 0;
        // The lambda refers to this pass's counter, so a button must not be clicked again once its
        // pass is over.
        QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });
        // The very corner lies outside both the capsule and the rounded rectangle.
        input::press(b, QPointF(0.5, 0.5));
        input::release(b, QPointF(0.5, 0.5));
        EXPECT_EQ(clicks, 0);
        const QPointF mid(b->width() / 2.0, b->height() / 2.0);
        // The same press and release, moved to the middle, must count. This shows that the corner
        // click failed because of its place and not because of how it was sent.
        input::press(b, mid);
        input::release(b, mid);
        EXPECT_EQ(clicks, 1);
        // Disabled: the look is unchanged and clicks are ignored.
        b->setEnabled(false);
        input::press(b, mid);
        input::release(b, mid);
        EXPECT_EQ(clicks, 1);
    }
}

TEST(StyledButton, OpacityDimsTheWholeButton) {
    StyledButton b(SoftButtonStyle{true}, QStringLiteral("Send"));
    b.setOpacity(0.5);
    const QImage img = render(b);
    const QColor c = at(img, 5, b.height() / 2.0);
    // The tolerance is wider because at half alpha one step in a stored premultiplied channel
    // becomes about two steps when the colour is read back.
    EXPECT_TRUE(sameRgb(c, Theme::accent(), 3));
    EXPECT_NEAR(c.alphaF(), 0.5, 0.02);
}

TEST(StyledButton, CustomLabelIsMeasuredAndPaintedInsideThePadding) {
    StyledButton b(SoftButtonStyle{true});
    QRectF painted;
    QColor labelColour;
    // Both callbacks replace the text: the first gives the label's size, the second paints into
    // the rectangle it is handed. The painter writes to locals by reference, so these must outlive
    // the rendering.
    b.setCustomLabel(StyledButton::CustomLabel{[] { return QSizeF(40, 16); },
                                               [&](QPainter&, const QRectF& r, const ButtonLook& look) {
                                                   painted = r;
                                                   labelColour = look.label;
                                               }});
    // 40 + 11 + 11 = 62 wide and 16 + 6 + 6 = 28 high.
    EXPECT_EQ(b.sizeHint(), QSize(62, 28));
    render(b);
    // Starts out empty, so a match also proves that the paint callback ran.
    EXPECT_EQ(painted, QRectF(11, 6, 40, 16));
    EXPECT_EQ(labelColour, QColor(Qt::white));
}

TEST(KeyCap, SizeFollowsTextAndPadding) {
    const QFontMetricsF fm(KeyCap::capFont());
    EXPECT_EQ(KeyCap::capFont().weight(), QFont::DemiBold);
    for (const QString& t : {QStringLiteral("↩"), QStringLiteral("esc"), QStringLiteral("⇧↩")}) {
        const QSizeF s = KeyCap::capSize(t);
        // The cap adds 10 to the text's advance and 3 to the font's height. Width follows the text
        // but height does not, so caps with different keys line up.
        EXPECT_NEAR(s.width(), fm.horizontalAdvance(t) + 10, 1e-6);
        EXPECT_NEAR(s.height(), fm.height() + 3, 1e-6);
    }
    EXPECT_NEAR(KeyCap::textColour().alphaF(), 0.85, 1e-3);
}

TEST(KeyCap, DrawsQuietFillWithBorderInside) {
    KeyCap cap(QStringLiteral("esc"));
    const QImage img = render(cap);
    const qreal y = cap.height() / 2.0;
    // The outermost pixel column is the border, the next ones the fill.
    EXPECT_TRUE(sameRgb(at(img, 0.25, y), Theme::border(), 4));
    // 2.5 points is pixel column 5, past the border and before the text.
    EXPECT_TRUE(sameRgb(at(img, 2.5, y), Theme::field()));
    // Rounded: the corner pixel stays clear.
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
}

TEST(NumberBadge, CircleAndTypeKeepTheirSizeForLongNumbers) {
    // From one digit to the widest value the type holds: neither the circle nor the type size may
    // depend on the digit count.
    for (qint64 n : {qint64(3), qint64(42), qint64(1234567), std::numeric_limits<qint64>::max()}) {
        NumberBadge badge(n, 18);
        EXPECT_EQ(badge.sizeHint(), QSize(18, 18));
        EXPECT_EQ(NumberBadge::badgeFont(18).pixelSize(), 10); // 0.55 × 18 = 9.9
        EXPECT_EQ(NumberBadge::label(n), QString::number(n));
    }
    EXPECT_EQ(NumberBadge::label(std::numeric_limits<qint64>::max()), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(NumberBadge::badgeFont(18).weight(), QFont::Bold);
}

TEST(NumberBadge, DrawsAnAccentCircle) {
    NumberBadge badge(7, 18);
    const QImage img = render(badge);
    // The circle has radius 9 around (9, 9), so this point is inside it at the left, away from the
    // centred digit.
    EXPECT_TRUE(sameRgb(at(img, 2.5, 9), Theme::accent()));
    EXPECT_EQ(at(img, 2.5, 9).alpha(), 255);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    // White type in the middle.
    bool white = false;
    // These are raw pixels, about 7 to 11 points across and 6 to 12 down. A single near-white
    // pixel is enough, so the digit's exact shape in the font does not matter.
    for (int x = 14; x < 22; ++x)
        for (int y = 12; y < 24; ++y)
            white = white || sameRgb(img.pixelColor(x, y), Qt::white, 10);
    EXPECT_TRUE(white);
}
