// The report-line formats and the pieces of the listing, in process.
#include "harness/Report.h"
#include "core/Text.h"
#include "delivery/Destinations.h"
#include "harness/Debug.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// The formats must not follow the locale; a comma-decimal one shows it.
class GermanLocale {
public:
    // QLocale() copies the current default, and the member is set before the body runs, so the old
    // locale is held before German replaces it.
    GermanLocale() : saved_(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // The default locale is shared by the whole process, so it is put back when the test's scope
    // ends; otherwise later tests would run in German.
    ~GermanLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};
} // namespace

TEST(HarnessReport, NumbersAreShortestWithAtLeastOneDecimal) {
    GermanLocale german;
    // 1e21 and 1e-7 are written out in full, with no exponent, and 1/3 needs all sixteen digits to
    // stay the same double.
    const std::pair<double, const char*> cases[] = {
        {12, "12.0"},
        {0.5, "0.5"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {0, "0.0"},
        {1.0 / 3, "0.3333333333333333"},
        {1e21, "1000000000000000000000.0"},
        {1e-7, "0.0000001"},
        {1234567.125, "1234567.125"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Report::number(value), QString::fromLatin1(text)) << value;
    // Every printed number reads back as the same double.
    for (double v : {0.1 + 0.2, 2.0 / 3, 123.456, 5e-324})
        EXPECT_EQ(Report::number(v).toDouble(), v);
}

TEST(HarnessReport, ValuesAndLines) {
    GermanLocale german;
    EXPECT_EQ(Report::rect(QRectF(12, 0.5, 300, 40.25)), QStringLiteral("(12.0, 0.5, 300.0, 40.25)"));
    EXPECT_EQ(Report::texts({QStringLiteral("button \u201cOK\u201d"), QString()}),
              QStringLiteral("[\"button \u201cOK\u201d\", \"\"]"));
    EXPECT_EQ(Report::texts({}), QStringLiteral("[]"));
    // German groups 3456 as 3.456, so this also shows that no grouping gets in.
    EXPECT_EQ(Report::pids({12, 3456}), QStringLiteral("[12, 3456]"));
    EXPECT_EQ(Report::boolean(true) + Report::boolean(false), QStringLiteral("truefalse"));
    // An empty item still gets its separator.
    EXPECT_EQ(Report::join({QStringLiteral("sending to"), QStringLiteral("T"), QString()}),
              QStringLiteral("sending to T "));
    // The item is itself a space, and the separator adds a second one.
    EXPECT_EQ(Report::join({QStringLiteral(" "), QStringLiteral("(0.0, 0.0, 1.0, 1.0)")}),
              QStringLiteral("  (0.0, 0.0, 1.0, 1.0)"));
}

TEST(HarnessReport, ProbeCoordinates) {
    GermanLocale german;
    // The whole text must be a number: "7x" gives 0, not 7, and a space on either side also gives
    // 0.
    const std::pair<const char*, double> cases[] = {
        {"12.5", 12.5}, {"-3", -3}, {"1e2", 100}, {"+4", 4}, {" 3", 0},
        {"3 ", 0},      {"1,5", 0}, {"abc", 0},   {"", 0},   {"7x", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Debug::coordinate(QString::fromLatin1(text)), value) << text;
}

TEST(HarnessReport, ThreadLineCutsTheTitleAndOrdersTheTags) {
    AgentThread t;
    t.nativeID = QStringLiteral("abc");
    // A title of user-perceived characters made of several code points each.
    QString title;
    // Fifty pairs of a letter and a combining accent make 100 UTF-16 units. The cut at 48
    // characters keeps 96 of them; counting units would keep just 24 letters.
    for (int i = 0; i < 50; ++i)
        title += QStringLiteral("e\u0301");
    t.title = title;
    t.subtitle = QStringLiteral("proj");
    // Built in the system's own zone, so the line shows 03:04 wherever the test runs.
    t.updated = QDateTime(QDate(2025, 1, 2), QTime(3, 4), QTimeZone::systemTimeZone());
    EXPECT_EQ(Debug::threadLine(t), QStringLiteral("   01-02 03:04  abc  ") +
                                        QStringLiteral("e\u0301").repeated(48) +
                                        QStringLiteral(" \u00b7 proj"));

    t.title = QStringLiteral("short");
    t.source = AgentThread::Source::terminal;
    // All the flags at once, to pin the order of the tags. The date and identifier are unchanged,
    // so only the end of the line is compared.
    t.isRunning = t.isSettled = t.canSendDirectly = true;
    t.pid = 4242;
    EXPECT_TRUE(Debug::threadLine(t).endsWith(
        QStringLiteral("short \u00b7 proj  [Terminal, running, settled, pid 4242, channel]")));
    // A thumb and its skin tone are two code points but one character, so they stay together.
    EXPECT_EQ(firstCharacters(QStringLiteral("\U0001F44D\U0001F3FDab"), 1),
              QStringLiteral("\U0001F44D\U0001F3FD"));
    EXPECT_EQ(firstCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}
