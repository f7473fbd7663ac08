#include "core/Text.h"

#include <QTextBoundaryFinder>
#include <algorithm>

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case 0x0B: // vertical tab
    case 0x0C: // form feed
    case u'\r':
    case 0x85:   // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

QString oneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // CR LF is one break: its LF gives the space
        line.append(isLineBreak(c) || c.category() == QChar::Other_Control ? QChar(u' ') : c);
    }
    return line;
}

namespace {
// Where the text's first `count` characters end, or -1 when it holds no more than that.
qsizetype endOfCharacters(const QString& text, int count) {
    if (text.isEmpty())
        return -1;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < count; ++n) {
        end = graphemes.toNextBoundary();
        if (end < 0 || end >= text.size())
            return -1;
    }
    return end;
}
} // namespace

int characterCount(const QString& text) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, int count) {
    if (count <= 0)
        return {};
    const qsizetype end = endOfCharacters(text, count);
    return end < 0 ? text : text.left(end);
}

QString shortened(const QString& text, int max, std::optional<int> keep) {
    if (endOfCharacters(text, max) < 0)
        return text;
    return firstCharacters(text, keep.value_or(max)) + QChar(0x2026);
}

QString listTitle(const QString& text, int max) {
    max = std::max(max, 1);
    // Empty pieces between breaks are dropped, so the first piece starts at the first
    // character that is not a line break.
    qsizetype begin = 0;
    while (begin < text.size() && isLineBreak(text[begin]))
        ++begin;
    qsizetype end = begin;
    while (end < text.size() && !isLineBreak(text[end]))
        ++end;
    return shortened(text.mid(begin, end - begin).trimmed(), max, max - 1);
}

QString lastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QStringLiteral("/"))
        return p;
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString shortenPath(const QString& path, const QString& home) {
    // Without a home folder every absolute path would start with "/" + rest and come out
    // as "~/…" of a folder that is not home.
    if (home.isEmpty())
        return path;
    const QString prefix = home + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return path;
    return QLatin1Char('~') + path.mid(home.size());
}
