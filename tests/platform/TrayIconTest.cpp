#include "platform/qt/QtServices.h"
#include "support/Contrast.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The rows and columns holding the count's white digits.
QRect digits(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// A stand-in for the program's glyph: a black disc, 18 points at twice the pixels.
QImage glyphImage() {
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(2, 2, 32, 32));
    p.end();
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace

// The tray shows the count on the glyph itself: every digit of it, tall enough to read
// once the tray has scaled the icon to its size.
TEST(TrayIcon, CountIsWholeAndLegibleAtTheTraysSize) {
    const QImage glyph = glyphImage();
    EXPECT_TRUE(digits(platform::trayIcon(glyph, QString(), false)).isEmpty());
    // Longer counts get smaller digits so every one of them fits the icon's width.
    const struct {
        const char* title;
        double tallAtTraySize;
    } rows[] = {{" 3", 6}, {" 42", 6}, {" 100", 5}, {" 1234", 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        QImage icon = platform::trayIcon(glyph, QString::fromLatin1(row.title), false);
        ASSERT_EQ(icon.size(), glyph.size());
        icon.setDevicePixelRatio(1);
        // A 22-pixel tray: the digits stay several pixels tall there.
        const QImage tray = icon.scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QRect box = digits(icon);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_GE(box.height() * 22.0 / icon.height(), row.tallAtTraySize)
            << "the digits are a speck at tray size";
        EXPECT_LE(box.width(), icon.width());
        EXPECT_FALSE(digits(tray).isEmpty());
    }
    // More digits take more room: "100" is not cut to two digits.
    const QRect two = digits(platform::trayIcon(glyph, QStringLiteral(" 99"), false));
    const QRect three = digits(platform::trayIcon(glyph, QStringLiteral(" 100"), false));
    EXPECT_GT(three.width(), two.width());
}

// The glyph is a template: drawn on a light tray and on a dark one, whatever the tray
// tells (its own text colour, only the panel, or only the desktop's scheme), it reads.
TEST(TrayIcon, TheGlyphReadsOnALightAndOnADarkTray) {
    using platform::TrayLook;
    const QColor lightPanel(0xf2, 0xf2, 0xf2), darkPanel(0x22, 0x22, 0x26);
    struct Case {
        const char* what;
        QColor panel;
        TrayLook look;
    };
    const Case cases[] = {
        {"light panel seen beside the icon", lightPanel, {std::nullopt, lightPanel, false}},
        {"dark panel seen beside the icon", darkPanel, {std::nullopt, darkPanel, false}},
        {"light panel, though the scheme says dark", lightPanel, {std::nullopt, lightPanel, true}},
        {"the tray's own text colour on a dark panel",
         darkPanel,
         {QColor(0xdd, 0xdd, 0xdd), darkPanel, false}},
        {"the tray's text colour alone, light", lightPanel, {QColor(0x33, 0x33, 0x33), std::nullopt, false}},
        {"a text colour that would not read on the panel",
         darkPanel,
         {QColor(0x30, 0x30, 0x30), darkPanel, false}},
        {"nothing but a dark scheme", darkPanel, {std::nullopt, std::nullopt, true}},
        {"nothing but a light scheme", lightPanel, {std::nullopt, std::nullopt, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage icon = platform::trayIcon(glyphImage(), QString(), false, platform::trayTint(c.look));
        icon.setDevicePixelRatio(1);
        // The icon as the tray shows it: over its panel.
        QImage shown(icon.size(), QImage::Format_RGB32);
        shown.fill(c.panel);
        QPainter p(&shown);
        p.drawImage(0, 0, icon);
        p.end();
        const QColor glyph = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_GE(contrast(glyph, c.panel), 3.0)
            << glyph.name().toStdString() << " on " << c.panel.name().toStdString();
    }
}
