#pragma once
#include "platform/Defaults.h"

#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <mutex>

namespace platform {

// One defaults domain kept as a JSON file, rewritten atomically on every change.
// Types survive the round trip: data is stored as {"$data": base64} and doubles as
// {"$double": n}, so an integer never comes back as a double or the other way round.
class JsonDefaults : public Defaults {
public:
    JsonDefaults(QString domain, QString filePath);
    QString domain() const override { return domain_; }
    QString filePath() const { return path_; }
    bool contains(const QString& key) const override;
    QVariant value(const QString& key) const override;
    void set(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    static QJsonValue encode(const QVariant& v);
    static QVariant decode(const QJsonValue& v);

private:
    void load();
    void save();
    QString domain_;
    QString path_;
    mutable std::mutex mutex_;
    QMap<QString, QVariant> values_;
};

// Domains as files "<domain>.json" in one folder (by default $XDG_CONFIG_HOME/snagwise).
class JsonDefaultsStore : public DefaultsStore {
public:
    JsonDefaultsStore(QString folder, QString standardDomain);
    static QString defaultFolder();
    Defaults& standard() override { return *standard_; }
    std::shared_ptr<Defaults> domain(const QString& name) override;
    void removeDomain(const QString& name) override;
    QString folder() const { return folder_; }

private:
    QString pathFor(const QString& name) const;
    QString folder_;
    std::mutex mutex_;
    std::shared_ptr<JsonDefaults> standard_;
    QHash<QString, std::shared_ptr<JsonDefaults>> domains_;
};

} // namespace platform
