#include "platform/linux/JsonDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace platform {

namespace {
const QString kData = QStringLiteral("$data");
const QString kDouble = QStringLiteral("$double");
} // namespace

QJsonValue JsonDefaults::encode(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QJsonValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonObject{{kDouble, v.toDouble()}};
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{kData, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(encode(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), encode(it.value()));
        return o;
    }
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

QVariant JsonDefaults::decode(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const QVariant n = v.toVariant();
        if (n.typeId() == QMetaType::LongLong)
            return n;
        return QVariant(qint64(v.toDouble())); // plain numbers are written only for integers
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array: {
        QVariantList l;
        for (const QJsonValue& e : v.toArray())
            l.append(decode(e));
        return l;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        if (o.size() == 1 && o.contains(kData) && o.value(kData).isString())
            return QByteArray::fromBase64(o.value(kData).toString().toLatin1());
        if (o.size() == 1 && o.contains(kDouble) && o.value(kDouble).isDouble())
            return o.value(kDouble).toDouble();
        QVariantMap m;
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), decode(it.value()));
        return m;
    }
    default:
        return {};
    }
}

JsonDefaults::JsonDefaults(QString domain, QString filePath)
    : domain_(std::move(domain)), path_(std::move(filePath)) {
    load();
}

void JsonDefaults::load() {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return; // a broken file reads as an empty domain; it is replaced on the next write
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        QVariant v = decode(it.value());
        if (v.isValid())
            values_.insert(it.key(), v);
    }
}

void JsonDefaults::save() {
    QJsonObject o;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        o.insert(it.key(), encode(it.value()));
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
    f.commit();
}

bool JsonDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QVariant JsonDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

void JsonDefaults::set(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    // Round-trip through the stored form so readers see exactly what a later launch sees.
    values_.insert(key, decode(encode(value)));
    save();
}

void JsonDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    if (values_.remove(key))
        save();
}

QStringList JsonDefaults::keys() const {
    std::lock_guard lock(mutex_);
    return values_.keys();
}

JsonDefaultsStore::JsonDefaultsStore(QString folder, QString standardDomain) : folder_(std::move(folder)) {
    standard_ = std::make_shared<JsonDefaults>(standardDomain, pathFor(standardDomain));
}

QString JsonDefaultsStore::defaultFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/snagwise");
}

QString JsonDefaultsStore::pathFor(const QString& name) const {
    return folder_ + QLatin1Char('/') + name + QStringLiteral(".json");
}

std::shared_ptr<Defaults> JsonDefaultsStore::domain(const QString& name) {
    std::lock_guard lock(mutex_);
    if (name == standard_->domain())
        return standard_;
    auto& d = domains_[name];
    if (!d)
        d = std::make_shared<JsonDefaults>(name, pathFor(name));
    return d;
}

void JsonDefaultsStore::removeDomain(const QString& name) {
    std::lock_guard lock(mutex_);
    if (name == standard_->domain()) {
        for (const QString& k : standard_->keys())
            standard_->remove(k);
    } else {
        domains_.remove(name);
    }
    QFile::remove(pathFor(name));
}

} // namespace platform
