#include "controls/Paint.h"
#include "style/Theme.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

TEST(ElideToLines, KeepsWhatFitsAndEndsTheLastLineWithAnEllipsis) {
    const QFont font = Theme::font(11);
    const qreal width = 200;
    const QString shortText = QStringLiteral("Sent to \u201cFix login\u201d.");
    EXPECT_EQ(kit::elideToLines(font, shortText, width, 3), shortText);

    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    // A tool's message may carry line breaks of its own; the cut line must still be one line.
    longText.insert(longText.size() / 2, QStringLiteral("\nsecond part\n"));
    const QString cut = kit::elideToLines(font, longText, width, 3);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(longText.startsWith(cut.left(cut.size() - 8)));
    EXPECT_EQ(kit::wrappedHeight(font, cut, width, 0), kit::wrappedHeight(font, cut.left(1), width, 0) * 3);
    EXPECT_EQ(kit::elideToLines(font, cut, width, 3), cut) << "a cut text fits";
}

// A label drawn from its kept layout comes out as QPainter::drawText draws it: on a line at a
// baseline, and in a rectangle aligned, centred and cut as the painter does, at fractional
// places, scaled and faded, on devices of other resolutions, and for what it does not lay
// out itself (tabs, decorations).
TEST(DrawText, KeptLayoutsDrawWhatThePainterDraws) {
    enum class Form { atBaseline, inRect };
    struct Case {
        const char* name;
        QFont font;
        QString text;
        Form form;
        int flags;
        QRectF rect; // the baseline's point is its top left
        qreal scale;
        qreal opacity;
        int dpi;
    };
    QFont pointSized = Theme::font(11); // the theme's fonts are sized in pixels
    pointSized.setPointSizeF(9);
    QFont underlined = Theme::font(11);
    underlined.setUnderline(true);
    const int line = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const int centred = Qt::AlignCenter | Qt::TextSingleLine;
    const Case cases[] = {
        {"a breadcrumb", Theme::font(11, QFont::DemiBold), QStringLiteral("Button  \u203a  Window"),
         Form::atBaseline, 0, QRectF(3.5, 20.25, 0, 0), 1, 1, 96},
        {"faded and scaled", Theme::font(10.5), QStringLiteral("fi ffl \u00dcn\u00efc\u00f6d\u00e9 \u2713"),
         Form::atBaseline, 0, QRectF(10.3, 21.7, 0, 0), 1.5, 0.4, 96},
        {"a line", Theme::font(12), QStringLiteral("What should change?"), Form::inRect, line,
         QRectF(3.5, 4.25, 201.3, 19.7), 1, 1, 96},
        {"a key cap", Theme::font(10, QFont::DemiBold), QStringLiteral("esc"), Form::inRect, centred,
         QRectF(7.25, 9.5, 40.5, 22), 2, 1, 96},
        {"cut to its rectangle", Theme::font(13), QStringLiteral("Send to Claude Code\u2026"), Form::inRect,
         centred, QRectF(10.3, 5.7, 25, 12), 1, 0.5, 96},
        {"running past it", Theme::font(11, QFont::DemiBold), QStringLiteral("128"), Form::inRect,
         centred | Qt::TextDontClip, QRectF(0, 0, 8, 18), 1.25, 1, 96},
        {"sized in points", pointSized, QStringLiteral("What should change?"), Form::inRect, line,
         QRectF(3.5, 4.25, 201.3, 19.7), 1, 1, 96},
        {"at another resolution", pointSized, QStringLiteral("What should change?"), Form::inRect, line,
         QRectF(3.5, 4.25, 201.3, 19.7), 1, 1, 144},
        {"a tab", Theme::font(11), QStringLiteral("a\tb"), Form::inRect, line, QRectF(3, 4, 200, 30), 1, 1,
         96},
        {"underlined", underlined, QStringLiteral("Send"), Form::atBaseline, 0, QRectF(3, 20, 0, 0), 1, 1,
         96},
    };
    auto draw = [](const Case& c, bool kept) {
        QImage image(260, 60, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(qRound(c.dpi / 0.0254));
        image.setDotsPerMeterY(qRound(c.dpi / 0.0254));
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.scale(c.scale, c.scale);
        p.setOpacity(c.opacity);
        p.setFont(c.font);
        p.setPen(QColor(20, 30, 200, 200));
        if (c.form == Form::atBaseline)
            kept ? kit::drawText(p, c.rect.topLeft(), c.text) : p.drawText(c.rect.topLeft(), c.text);
        else
            kept ? kit::drawText(p, c.rect, c.flags, c.text) : p.drawText(c.rect, c.flags, c.text);
        return image;
    };
    // Twice: the second time from what the first kept.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QImage expected = draw(c, false);
            QImage blank(expected.size(), expected.format());
            blank.fill(Qt::transparent);
            ASSERT_NE(expected, blank) << "something is drawn";
            EXPECT_EQ(draw(c, true), expected);
        }
}
