/*
 * Runs the text helpers over tables of input and expected output, with both sides read as UTF-8 so
 * that accents, joined emoji and flags can be written as escapes. Lengths are counted in
 * characters as the reader sees them: a letter with a combining accent takes one place, and so
 * does a family emoji built from three joined ones. The ellipsis counts toward the limit of
 * listTitle, while shortened puts it after the characters it keeps.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

TEST(ListTitle, Table) {
    struct Case {
        const char* text;
        // The limit includes the ellipsis: "exact" with 5 stays whole, while "exact!" keeps four
        // characters and the ellipsis takes the fifth place.
        int max;
        const char* expected;
    };
    // Leading line breaks are skipped, but a first line of nothing but blanks is not: it gives an
    // empty title, and the search does not move on to "second line".
    const Case cases[] = {
        {"hello world", 7, "hello …"},
        {"\n\n   My title  \nsecond", 90, "My title"},
        {"   \nsecond line", 90, ""},
        {"\t \r\nsecond line", 90, ""},
        {"", 90, ""},
        {"\n\r\n", 90, ""},
        {"exact", 5, "exact"},
        {"exact!", 5, "exac…"},
        {"ab", 1, "…"},
        {"a", 1, "a"},
        {"one\r\ntwo", 90, "one"},
        {"one\vtwo", 90, "one"},
        {"one\ftwo", 90, "one"},
        {"one\u0085two", 90, "one"},
        {"one\u2028two", 90, "one"},
        {"\u2029one\u2029two", 90, "one"},
        {"ab cd", 4, "ab …"}, // the kept part is not trimmed again
        // Grapheme clusters count as one character each.
        {"e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 3, "\U0001F468\u200D\U0001F469\u200D\U0001F467x…"},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2, "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listTitle(QString::fromUtf8(c.text), c.max), QString::fromUtf8(c.expected))
            << c.text << " max " << c.max;
}

TEST(Text, LineBreaksAreTheSevenBreakCharacters) {
    const char16_t breaks[] = {u'\n', 0x0B, 0x0C, u'\r', 0x85, 0x2028, 0x2029};
    for (char16_t c : breaks)
        EXPECT_TRUE(isLineBreak(QChar(c))) << int(c);
    // Neither the no-break space 0x00A0 nor the zero-width space 0x200B ends a line, and neither
    // does the control character 0x1E.
    const char16_t others[] = {u' ', u'\t', 0x00A0, 0x200B, u'a', 0x1E};
    for (char16_t c : others)
        EXPECT_FALSE(isLineBreak(QChar(c))) << int(c);
}

TEST(Text, OneLineMakesEveryBreakAndControlCharacterOneSpace) {
    // Nothing is trimmed or merged apart from CR LF, so a lone CR LF still gives one space. Of a
    // terminal sequence only the escape byte is replaced; its printable rest, "[31m", stays.
    const std::pair<const char*, const char*> cases[] = {
        {"plain text", "plain text"},
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},  // one break, one space
        {"a\n\rb", "a  b"}, // LF then CR: two breaks
        {"a\vb\fc\rd", "a b c d"},
        {"a\u0085b\u2028c\u2029d", "a b c d"},
        {"tab\there", "tab here"},
        {"nul\x01x\x1b[31m", "nul x [31m"},
        {"\r\n", " "},
        {"", ""},
        {"caf\u00e9 \U0001F44D", "caf\u00e9 \U0001F44D"}, // everything else stays
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(oneLine(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST(Text, CharactersAreWhatTheReaderSees) {
    struct Case {
        const char* text;
        int count;
        // The plain cut adds no ellipsis even when text is lost, unlike the next column.
        const char* first2;
        const char* shortened3;
    };
    const Case cases[] = {
        {"", 0, "", ""},
        {"ab", 2, "ab", "ab"},
        {"abc", 3, "ab", "abc"},
        {"abcd", 4, "ab", "abc\u2026"},
        {"e\u0301e\u0301e\u0301e\u0301", 4, "e\u0301e\u0301", "e\u0301e\u0301e\u0301\u2026"},
        {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD", 2, "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD",
         "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 4, "\U0001F468\u200D\U0001F469\u200D\U0001F467x",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467xy\u2026"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(characterCount(text), c.count) << c.text;
        EXPECT_EQ(firstCharacters(text, 2), QString::fromUtf8(c.first2)) << c.text;
        EXPECT_EQ(shortened(text, 3), QString::fromUtf8(c.shortened3)) << c.text;
    }
    EXPECT_EQ(firstCharacters(QStringLiteral("abc"), 0), QString());
    // The third argument is the number of characters kept once the text is over the limit: "abcd"
    // is over 3, so two are kept and the ellipsis makes three. "abc" fits and is not cut down to
    // two.
    EXPECT_EQ(shortened(QStringLiteral("abcd"), 3, 2), QStringLiteral("ab\u2026"))
        << "a label that stays within its limit";
    EXPECT_EQ(shortened(QStringLiteral("abc"), 3, 2), QStringLiteral("abc"));
}

TEST(Text, LastPathComponent) {
    // Slashes at the end are dropped first, but a path of slashes alone gives "/" and an empty
    // path stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "b"}, {"/a/b/", "b"}, {"/a/b//", "b"},  {"/", "/"},
        {"//", "/"},   {"", ""},       {"name", "name"}, {"/home/ab/My Project", "My Project"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(lastPathComponent(QString::fromUtf8(path)), QString::fromUtf8(expected)) << path;
}
