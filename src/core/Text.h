#pragma once
#include <QString>
#include <optional>

// The program's text rules, in one place: what a character is (a user-perceived character,
// a grapheme cluster), what a line break is, and how texts are cut for one-line labels.

// Line breaks: LF, VT, FF, CR (CR LF is one break), NEL (U+0085), LS (U+2028), PS (U+2029).
bool isLineBreak(QChar c);

// The text with every line break (CR LF once) and every other control character made one
// space, so text from another program can never start a line of its own.
QString oneLine(const QString& text);

// How many user-perceived characters (grapheme clusters) the text holds: "é" written as
// "e" and a combining accent is one, and so is an emoji of two code units.
int characterCount(const QString& text);

// The first `count` characters of the text; all of it when it holds no more.
QString firstCharacters(const QString& text, int count);

// The text when it holds at most `max` characters; otherwise its first `keep` characters
// followed by "…". `keep` defaults to `max`; a label that must stay within `max` keeps
// `max` - 1.
QString shortened(const QString& text, int max, std::optional<int> keep = std::nullopt);

// A one-line list title made from free text: the first non-empty line, trimmed of blanks
// at both ends (a first line of only blanks gives the empty text; later lines are not
// consulted); when longer than `max` characters, its first `max` - 1 characters followed
// by "…". `max` is at least 1.
QString listTitle(const QString& text, int max);

// The part of a path after its last "/", a trailing "/" ignored: "/a/b/" gives "b", "/"
// gives "/", "" gives "". What thread subtitles and project names show of a folder.
QString lastPathComponent(const QString& path);

// A path inside the home folder written from "~" ("/home/ab/src" gives "~/src"); any other
// path, the home folder itself and every path when no home is known stay as they are.
QString shortenPath(const QString& path, const QString& home);
