#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace platform {

// One domain of typed user defaults. Values are kept with their type: a bool is a
// QMetaType::Bool, integers qint64, doubles double, texts QString, data QByteArray,
// arrays QVariantList and dictionaries QVariantMap. The typed readers answer only for
// a value of that type, so a text stored where a Boolean is expected reads as absent.
class Defaults {
public:
    virtual ~Defaults() = default;

    virtual QString domain() const = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QVariant value(const QString& key) const = 0; // invalid when absent
    virtual void set(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    // False while changes cannot be written to the store (they are kept in memory only),
    // true again once a write succeeds.
    virtual bool stored() const { return true; }

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const; // integers read as doubles too
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;
};

// The standard domain of this program and other domains opened by name.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;
    virtual Defaults& standard() = 0;
    virtual std::shared_ptr<Defaults> domain(const QString& name) = 0;
    // Removes a whole domain (its stored file); a missing domain is not an error.
    virtual void removeDomain(const QString& name) = 0;
};

} // namespace platform
