#pragma once
#include <QJsonValue>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

// A syntax-only walk over one JSON object that hands back each member's raw key and
// value text, for the places where Qt's reader loses too much: it refuses a whole
// document over one number outside the double range (1e400), and it keeps numbers only
// as doubles, so an id such as 18446744073709551617 cannot be echoed as sent.
//
// The walk is lenient where Qt's reader is (".5", "\x", control characters in strings)
// so that every object Qt reads is walked too; whether a value is good is left to
// whoever reads it. It never recurses, so deep nesting costs memory, not stack.
namespace platform::json {

struct Member {
    std::string_view key;   // the key's raw text, quotes and escapes included
    std::string_view value; // the value's raw text
};

// The members of the one object that makes up `text` (white space, and a byte-order mark
// in front, allowed around it), in order, duplicates kept. Nothing when `text` is not
// a single object.
std::optional<std::vector<Member>> objectMembers(std::string_view text);

// A member's key and value as Qt's reader reads them; nothing when it refuses them. (One
// difference to reading the whole document: Qt drops a byte-order mark that starts the
// document's first non-empty string; here it is kept.)
std::optional<QString> keyOf(const Member& member);
std::optional<QJsonValue> valueOf(const Member& member);

// Whether the raw text is a number in strict JSON form ("-12", "1.5e3"), of any size.
bool isStrictNumber(std::string_view raw);

} // namespace platform::json
