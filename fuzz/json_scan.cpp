// libFuzzer target: the raw JSON walk that the settings reader and the channel server's
// id echo rely on. Whatever Qt's reader takes as an object must be walked too, with the
// same keys, and each member's raw value must read as the value Qt gave that key.
#include "platform/JsonScan.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Qt drops a byte-order mark that starts the document's first non-empty string,
    // wherever that is; member by member it is kept. Not worth imitating.
    if (text.find("\xEF\xBB\xBF") != std::string_view::npos)
        return 0;
    const auto members = platform::json::objectMembers(text);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(size)), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return 0;
    if (!members)
        std::abort(); // Qt read an object the walk refused
    QJsonObject rebuilt;
    for (const auto& m : *members) {
        if (m.key.data() < text.data() || m.value.data() + m.value.size() > text.data() + text.size())
            std::abort();
        const auto key = platform::json::keyOf(m);
        const auto value = platform::json::valueOf(m);
        if (!key || !value)
            std::abort(); // a member of an object Qt read, refused alone
        rebuilt.insert(*key, *value);
    }
    if (rebuilt != doc.object())
        std::abort();
    return 0;
}
