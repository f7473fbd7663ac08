/*
 * Splits the text of one JSON object into views of its members' raw keys and values, and turns
 * single members into Qt values on request. objectMembers drives a Scanner whose one cursor only
 * moves forward, so the bounds of a key or value are the cursor positions before and after a step.
 * The scan checks structure alone; keyOf and valueOf then wrap one raw piece in a tiny document
 * and let Qt judge it. isStrictNumber works on raw text by itself.
 */
#include "platform/JsonScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform::json {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNumberChar(char c) {
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A step that fails leaves the cursor where it gave up and nothing rewinds it, so a false has to
// end the whole scan. The cursor never passes s.size(), which keeps substr in word() from
// throwing.
struct Scanner {
    std::string_view s;
    size_t i = 0;

    bool atEnd() const { return i >= s.size(); }

    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
    }

    bool string() {
        if (atEnd() || s[i] != '"')
            return false;
        ++i;
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"')
                return true;
            if (c == '\\') {
                if (atEnd())
                    return false;
                ++i;
            }
        }
        return false;
    }

    bool word(std::string_view w) {
        if (s.substr(i, w.size()) != w)
            return false;
        i += w.size();
        return true;
    }

    // Takes a run of number characters without checking their order: "1.2.3" is one number here,
    // and it is Qt, called from valueOf, that judges it.
    bool number() {
        if (atEnd() || !(isDigit(s[i]) || s[i] == '-' || s[i] == '.'))
            return false;
        ++i;
        while (i < s.size() && isNumberChar(s[i]))
            ++i;
        return true;
    }

    // `"key" :` inside an object.
    bool key() {
        space();
        if (!string())
            return false;
        space();
        if (atEnd() || s[i] != ':')
            return false;
        ++i;
        return true;
    }

    // Needs a character at the cursor; value() rules out the end of the text first.
    bool scalar() {
        const char c = s[i];
        if (c == '"')
            return string();
        if (c == 't')
            return word("true");
        if (c == 'f')
            return word("false");
        if (c == 'n')
            return word("null");
        return number();
    }

    // One value of any kind, containers walked with an explicit stack.
    bool value() {
        // The opening brackets of the containers still unfinished, innermost last. For [1,{"a":2}]
        // it grows to [ and then [{, and the two closing brackets empty it again, which ends the
        // value.
        std::vector<char> open;
        for (;;) {
            space();
            if (atEnd())
                return false;
            const char c = s[i];
            if (c == '{' || c == '[') {
                ++i;
                space();
                // An empty container is complete at once and never goes on the stack. Everywhere
                // else an element must follow, so [1,] fails: after the comma the bracket is no
                // scalar.
                if (!atEnd() && s[i] == (c == '{' ? '}' : ']')) {
                    ++i;
                } else {
                    open.push_back(c);
                    // An object's key is consumed here and after each comma, so the outer loop
                    // always stands in front of a value.
                    if (c == '{' && !key())
                        return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value is complete: close what it completes, or go on to the next element.
            for (;;) {
                if (open.empty())
                    return true;
                space();
                if (atEnd())
                    return false;
                if (s[i] == ',') {
                    ++i;
                    if (open.back() == '{' && !key())
                        return false;
                    break;
                }
                if (s[i] != (open.back() == '{' ? '}' : ']'))
                    return false;
                ++i;
                open.pop_back();
            }
        }
    }
};

} // namespace

std::optional<std::vector<Member>> objectMembers(std::string_view text) {
    Scanner sc{text};
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        sc.i = 3;
    sc.space();
    if (sc.atEnd() || text[sc.i] != '{')
        return std::nullopt;
    ++sc.i;
    std::vector<Member> members;
    sc.space();
    if (!sc.atEnd() && text[sc.i] == '}') {
        ++sc.i;
    } else {
        for (;;) {
            sc.space();
            const size_t keyStart = sc.i;
            if (!sc.string())
                return std::nullopt;
            const size_t keyEnd = sc.i;
            sc.space();
            if (sc.atEnd() || text[sc.i] != ':')
                return std::nullopt;
            ++sc.i;
            sc.space();
            const size_t valueStart = sc.i;
            if (!sc.value())
                return std::nullopt;
            // Both views point into the caller's text and are valid only as long as it is. They
            // hold no surrounding white space: {"id": 12 } gives "id" with its quotes, and 12.
            members.push_back(
                {text.substr(keyStart, keyEnd - keyStart), text.substr(valueStart, sc.i - valueStart)});
            sc.space();
            if (sc.atEnd())
                return std::nullopt;
            if (text[sc.i] == ',') {
                ++sc.i;
                continue;
            }
            if (text[sc.i] != '}')
                return std::nullopt;
            ++sc.i;
            break;
        }
    }
    sc.space();
    if (!sc.atEnd())
        return std::nullopt;
    return members;
}

namespace {
// The one member {key: value} as Qt reads it. The member follows a non-empty string, so
// that Qt's reader takes no byte-order mark off the key or the value.
std::optional<QJsonObject> objectOf(std::string_view key, std::string_view value) {
    QByteArray text;
    text.reserve(qsizetype(key.size() + value.size()) + 8);
    text.append("[\"x\",{").append(key.data(), qsizetype(key.size())).append(':');
    text.append(value.data(), qsizetype(value.size())).append("}]");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    const QJsonObject o = doc.array().at(1).toObject();
    // A raw value such as 1,"b":2 would parse as well, but as two members, so it is refused here.
    if (o.size() != 1)
        return std::nullopt;
    return o;
}
} // namespace

std::optional<QString> keyOf(const Member& member) {
    const auto o = objectOf(member.key, "0");
    return o ? std::optional<QString>(o->begin().key()) : std::nullopt;
}

std::optional<QJsonValue> valueOf(const Member& member) {
    const auto o = objectOf("\"\"", member.value);
    return o ? std::optional<QJsonValue>(o->begin().value()) : std::nullopt;
}

bool isStrictNumber(std::string_view raw) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < raw.size() && isDigit(raw[i]))
            ++i;
        return i > start;
    };
    if (i < raw.size() && raw[i] == '-')
        ++i;
    // A leading zero stands alone: in "01" neither a point nor an exponent follows the 0, so the
    // last check finds the 1 left over and the answer is false.
    if (i < raw.size() && raw[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < raw.size() && raw[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        if (i < raw.size() && (raw[i] == '+' || raw[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == raw.size();
}

} // namespace platform::json
