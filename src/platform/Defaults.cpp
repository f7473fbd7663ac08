/*
 * Implements the typed readers on top of the virtual value(), so every store shares the same type
 * rules. An absent key arrives as an invalid QVariant, matches no accepted type and reads as
 * nothing.
 */
#include "platform/Defaults.h"

namespace platform {

namespace {

// The value when it is stored as exactly a T; nothing for any other type.
template <typename T> std::optional<T> exactly(const QVariant& v) {
    // Compares the stored type instead of asking QVariant to convert, which would turn the number
    // 1 into true or into the text "1".
    if (v.typeId() == qMetaTypeId<T>())
        return v.value<T>();
    return std::nullopt;
}

} // namespace

std::optional<bool> Defaults::boolValue(const QString& key) const {
    return exactly<bool>(value(key));
}

std::optional<qint64> Defaults::intValue(const QString& key) const {
    const QVariant v = value(key);
    // Any integer width is accepted, but a bool, a text "12" or a double 3.0 gives nothing.
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<double> Defaults::doubleValue(const QString& key) const {
    const QVariant v = value(key);
    // A stored integer 3 reads as 3.0; integers beyond 2^53 may be rounded.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QString> Defaults::stringValue(const QString& key) const {
    return exactly<QString>(value(key));
}

std::optional<QByteArray> Defaults::dataValue(const QString& key) const {
    return exactly<QByteArray>(value(key));
}

std::optional<QVariantList> Defaults::arrayValue(const QString& key) const {
    return exactly<QVariantList>(value(key));
}

std::optional<QVariantMap> Defaults::dictionaryValue(const QString& key) const {
    return exactly<QVariantMap>(value(key));
}

} // namespace platform
