#include "delivery/TagBlocks.h"

#include <QChar>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

bool isAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A word character as the expression's \w sees it with Unicode properties, or "-".
bool isNameChar(char32_t c) {
    return c == '-' || c == '_' || QChar::isLetterOrNumber(c);
}

// The closing tags of the text, by name: a tree of names, one character per step, whose
// nodes list where a closing tag of exactly that name starts.
class ClosingTags {
public:
    ClosingTags() : depth_{0}, starts_(1) {}

    int child(int node, char32_t c) const {
        const auto it = edges_.find(key(node, c));
        return it == edges_.end() ? -1 : it->second;
    }

    int addChild(int node, char32_t c) {
        const auto [it, added] = edges_.emplace(key(node, c), int(depth_.size()));
        if (added) {
            depth_.push_back(depth_[size_t(node)] + 1);
            starts_.emplace_back();
        }
        return it->second;
    }

    void addStart(int node, qsizetype at) { starts_[size_t(node)].push_back(at); }
    bool hasStarts(int node) const { return !starts_[size_t(node)].empty(); }
    int depth(int node) const { return depth_[size_t(node)]; }

    // The first closing tag of this name that starts at or after `from`, or -1.
    qsizetype firstFrom(int node, qsizetype from) const {
        const std::vector<qsizetype>& s = starts_[size_t(node)];
        const auto it = std::lower_bound(s.begin(), s.end(), from);
        return it == s.end() ? -1 : *it;
    }

private:
    static quint64 key(int node, char32_t c) { return (quint64(node) << 21) | quint64(c); }
    std::unordered_map<quint64, int> edges_;
    std::vector<int> depth_;
    std::vector<std::vector<qsizetype>> starts_; // ascending, as the text is read left to right
};

} // namespace

QString removeTagBlocks(const QString& text) {
    // Work on code points, as the expression does; `units[i]` is where code point i
    // starts in the text, so what is kept is copied from the text unchanged.
    std::vector<char32_t> cp;
    std::vector<qsizetype> units;
    cp.reserve(size_t(text.size()));
    units.reserve(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size();) {
        units.push_back(i);
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            i += 2;
        } else {
            cp.push_back(c.unicode());
            i += 1;
        }
    }
    const qsizetype n = qsizetype(cp.size());
    units.push_back(text.size());

    // Where the next ">" is, from every position (n when there is none).
    std::vector<qsizetype> nextClose(size_t(n) + 1, n);
    for (qsizetype i = n - 1; i >= 0; --i)
        nextClose[size_t(i)] = cp[size_t(i)] == '>' ? i : nextClose[size_t(i) + 1];

    // Every "</name>": the name runs from after "</" to the ">" and is all name
    // characters, the first an ASCII letter. Runs of different tags never overlap, so
    // this is one pass over the text.
    ClosingTags closing;
    for (qsizetype c = 0; c + 2 < n; ++c) {
        if (cp[size_t(c)] != '<' || cp[size_t(c) + 1] != '/' || !isAsciiLetter(cp[size_t(c) + 2]))
            continue;
        int node = 0;
        qsizetype j = c + 2;
        while (j < n && isNameChar(cp[size_t(j)]))
            node = closing.addChild(node, cp[size_t(j++)]);
        if (j < n && cp[size_t(j)] == '>')
            closing.addStart(node, c);
    }

    QString out;
    qsizetype kept = 0; // first code point not yet copied
    std::vector<int> names;
    for (qsizetype i = 0; i + 1 < n;) {
        if (cp[size_t(i)] != '<' || !isAsciiLetter(cp[size_t(i) + 1])) {
            ++i;
            continue;
        }
        // The opening tag ends at the first ">" after its name, whichever length the
        // name takes; the expression tries the longest name first, so the longest prefix
        // of the name characters that has a closing tag after that ">" wins, and the
        // block ends at the first such closing tag.
        const qsizetype tagEnd = nextClose[size_t(i) + 1];
        qsizetype blockEnd = -1;
        if (tagEnd < n) {
            names.clear();
            int node = 0;
            for (qsizetype j = i + 1; j < n && isNameChar(cp[size_t(j)]); ++j) {
                node = closing.child(node, cp[size_t(j)]);
                if (node < 0)
                    break;
                if (closing.hasStarts(node))
                    names.push_back(node);
            }
            for (auto it = names.rbegin(); it != names.rend() && blockEnd < 0; ++it) {
                const qsizetype at = closing.firstFrom(*it, tagEnd + 1);
                if (at >= 0)
                    blockEnd = at + 2 + closing.depth(*it) + 1;
            }
        }
        if (blockEnd < 0) {
            ++i;
            continue;
        }
        out += QStringView(text).mid(units[size_t(kept)], units[size_t(i)] - units[size_t(kept)]);
        kept = i = blockEnd;
    }
    if (kept == 0)
        return text;
    out += QStringView(text).mid(units[size_t(kept)]);
    return out;
}
