#pragma once
#include "platform/Defaults.h"

#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <mutex>

namespace platform {

class Log;

// One defaults domain kept as a JSON file, rewritten atomically on every change.
// Types survive the round trip: data is stored as {"$data": base64} and doubles as
// {"$double": n}, so an integer never comes back as a double or the other way round.
//
// A damaged file loses as little as possible: a value that cannot be read is left out
// alone (its key reads as absent; the log names it) and written back as it stood, and a
// file that is no JSON object at all (or no regular file) is kept aside as
// "<name>.broken-<time>" before the first write replaces it. A file that cannot be
// written is logged once; the values live on in memory.
class JsonDefaults : public Defaults {
public:
    // The largest settings file read; anything longer is treated as damaged.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    JsonDefaults(QString domain, QString filePath, Log* log = nullptr);
    QString domain() const override { return domain_; }
    QString filePath() const { return path_; }
    bool contains(const QString& key) const override;
    QVariant value(const QString& key) const override;
    void set(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    bool stored() const override;

    static QJsonValue encode(const QVariant& v);
    static QVariant decode(const QJsonValue& v);

private:
    void load();
    void save();
    void note(const QString& message) const;
    bool keepBrokenAside();
    QString domain_;
    QString path_;
    Log* log_;
    mutable std::mutex mutex_;
    QMap<QString, QVariant> values_;
    // Raw JSON of values that could not be read, written back unchanged until replaced.
    QMap<QString, QByteArray> unreadable_;
    bool broken_ = false;      // the file on disk is kept aside before the first write
    bool writeFailed_ = false; // the last write failed (logged once until one succeeds)
};

// Domains as files "<domain>.json" in one folder (by default $XDG_CONFIG_HOME/snagwise).
class JsonDefaultsStore : public DefaultsStore {
public:
    JsonDefaultsStore(QString folder, QString standardDomain, Log* log = nullptr);
    static QString defaultFolder();
    Defaults& standard() override { return *standard_; }
    std::shared_ptr<Defaults> domain(const QString& name) override;
    void removeDomain(const QString& name) override;
    QString folder() const { return folder_; }

private:
    QString pathFor(const QString& name) const;
    QString folder_;
    Log* log_;
    std::mutex mutex_;
    std::shared_ptr<JsonDefaults> standard_;
    QHash<QString, std::shared_ptr<JsonDefaults>> domains_;
};

} // namespace platform
