#include "controls/Paint.h"
#include "style/Theme.h"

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
