/*
 * Keeps settings as one JSON file per domain, held in memory and written out whole when they
 * change. Loading decodes the members one by one and keeps the raw bytes of values it can't read,
 * so that saving puts them back; a file that can't be used at all is moved aside before a new one
 * replaces it. Values pass through encode and decode, which wrap bytes and doubles in one-key
 * objects so that their types survive. The store hands out shared objects by domain name, and each
 * object guards its maps with its own mutex.
 */
#include "platform/linux/JsonDefaults.h"

#include "platform/JsonScan.h"
#include "platform/Log.h"
#include "platform/SafeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>

namespace platform {

namespace {
// Marker keys of the wrapped forms: an object whose only member is one of these is read back as
// bytes or as a double, not as a map.
const QString kData = QStringLiteral("$data");
const QString kDouble = QStringLiteral("$double");

// 2^63: the first double beyond the range of a 64-bit signed integer.
constexpr double int64Bound = 9223372036854775808.0;

// A QJsonDocument holds an array or an object, so a lone value is written as a one-element array
// and the brackets are cut off: [true] becomes true.
QByteArray compact(const QJsonValue& value) {
    const QByteArray a = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// Uses lstat so that a dangling symbolic link also counts as a taken name.
bool existsNoFollow(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
} // namespace

// Turns a value into its stored form. A type without a case becomes null, which decode gives back
// as an invalid QVariant.
QJsonValue JsonDefaults::encode(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return QJsonValue(v.toLongLong());
    case QMetaType::ULongLong:
        // Beyond the signed range it is kept as the double it is closest to, not wrapped.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return QJsonObject{{kDouble, v.toDouble()}};
        return QJsonValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Wrapped so that 2.0 comes back as a double; a bare 2 would be decoded as an integer.
        return QJsonObject{{kDouble, v.toDouble()}};
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{kData, QString::fromLatin1(v.toByteArray().toBase64())}};
    // Both list types share one form, so a string list comes back as a QVariantList.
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

// Reads the stored form back, going down into arrays and objects. Null gives an invalid QVariant,
// which load treats as no value.
QVariant JsonDefaults::decode(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const QVariant n = v.toVariant();
        if (n.typeId() == QMetaType::LongLong)
            return n;
        // This program writes plain numbers only for integers, but another writer may not:
        // a whole number in range is an integer, anything else (0.45, 1e300) stays a double.
        const double d = v.toDouble();
        // The bounds are uneven because -2^63 fits a qint64 and 2^63 doesn't; outside them the
        // cast would be undefined.
        if (std::isfinite(d) && d == std::floor(d) && d >= -int64Bound && d < int64Bound)
            return QVariant(qint64(d));
        return QVariant(d);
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
        // A map with a second key beside the marker stays a map, and so does one whose marker
        // holds the wrong type.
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

JsonDefaults::JsonDefaults(QString domain, QString filePath, Log* log)
    : domain_(std::move(domain)), path_(std::move(filePath)), log_(log) {
    // Needs no lock, as no other thread can know this object yet.
    load();
}

void JsonDefaults::note(const QString& message) const {
    // Every note is about a settings file that could not be used as it is.
    if (log_)
        log_->write(message, LogLevel::warning);
    else
        std::fprintf(stderr, "Snagwise: %s\n", message.toLocal8Bit().constData());
}

// Fills values_ and unreadable_ from the file. A missing file leaves both empty without a note;
// one that exists but can't be used sets broken_, which makes the next save move it aside first.
void JsonDefaults::load() {
    using Status = files::ReadResult::Status;
    const files::ReadResult file = files::readWhole(path_, maxFileBytes);
    switch (file.status) {
    case Status::missing:
        return;
    case Status::notRegular:
        broken_ = true;
        note(QStringLiteral("settings: %1 is not a regular file; starting from the defaults").arg(path_));
        return;
    case Status::tooLarge:
        broken_ = true;
        note(QStringLiteral("settings: %1 is larger than %2 bytes; starting from the defaults")
                 .arg(path_)
                 .arg(maxFileBytes));
        return;
    case Status::failed:
        broken_ = true;
        note(QStringLiteral("settings: %1 can't be read (%2); starting from the defaults")
                 .arg(path_, files::errorText(file.error)));
        return;
    case Status::ok:
        break;
    }
    const auto members =
        json::objectMembers(std::string_view(file.data.constData(), size_t(file.data.size())));
    if (!members) {
        broken_ = true;
        note(QStringLiteral("settings: %1 is not a JSON object; starting from the defaults").arg(path_));
        return;
    }
    // Each value is read on its own, so one that Qt's reader refuses costs only its key.
    for (const json::Member& m : *members) {
        const std::optional<QString> key = json::keyOf(m);
        if (!key) {
            note(QStringLiteral("settings: a key in %1 can't be read; it is left out").arg(path_));
            continue;
        }
        const QString name = *key;
        const std::optional<QJsonValue> value = json::valueOf(m);
        if (!value) {
            // When a key is repeated the last member counts, so an earlier readable value must go.
            // This also keeps a key out of one map while it is in the other.
            values_.remove(name);
            unreadable_.insert(name, QByteArray(m.value.data(), qsizetype(m.value.size())));
            note(QStringLiteral("settings: the value of \"%1\" in %2 can't be read; it reads as its default")
                     .arg(name, path_));
            continue;
        }
        unreadable_.remove(name);
        QVariant v = decode(*value);
        // A null member counts as absent, and it also cancels an earlier member of the same name.
        if (v.isValid())
            values_.insert(name, v);
        else
            values_.remove(name);
    }
}

// The damaged file goes aside under a name of its own before anything replaces it.
bool JsonDefaults::keepBrokenAside() {
    // A false result means the damaged file is still in place, and save then gives up.
    if (!broken_)
        return true;
    const QString base = path_ + QStringLiteral(".broken-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    // The time stamp is only exact to the second, so a name already taken gets -2, then -3 and so
    // on.
    for (int n = 2; existsNoFollow(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) != 0 &&
        errno != ENOENT) {
        // Noted only for the first of several failed saves in a row, as each change of a setting
        // tries again.
        if (!writeFailed_)
            note(QStringLiteral("settings: can't keep the unreadable %1 aside (%2); it is not written over")
                     .arg(path_, files::errorText(errno)));
        return false;
    }
    note(QStringLiteral("settings: the unreadable %1 is kept as %2").arg(path_, aside));
    // From here on, saves replace the file directly.
    broken_ = false;
    return true;
}

// Called with the mutex held. A failed write is noted and remembered in writeFailed_, while the
// values stay in memory and the next change tries to write them all again.
void JsonDefaults::save() {
    // Written by hand around Qt's writer so that values it could not read go back as
    // they stood.
    QMap<QString, QByteArray> members = unreadable_;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        members.insert(it.key(), compact(encode(it.value())));
    QByteArray text = "{";
    bool first = true;
    // The map is sorted by key, so the order in which settings were made doesn't alter the text.
    for (auto it = members.begin(); it != members.end(); ++it) {
        text += first ? "\n    " : ",\n    ";
        first = false;
        // Writing the key as a JSON string adds its quotes and escapes characters such as a quote
        // inside it.
        text += compact(QJsonValue(it.key())) + ": ";
        text += it.value();
    }
    text += first ? "}\n" : "\n}\n";

    QDir().mkpath(QFileInfo(path_).absolutePath());
    if (!keepBrokenAside()) {
        writeFailed_ = true;
        return;
    }
    const int error = files::replaceFile(path_, text, 0600);
    if (error != 0 && !writeFailed_)
        note(QStringLiteral("settings can't be written to %1 (%2); changes last until the program quits")
                 .arg(path_, files::errorText(error)));
    // A success clears the flag, so a later failure is noted again.
    writeFailed_ = error != 0;
}

bool JsonDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

// Gives an invalid QVariant for a key that is missing or whose stored value couldn't be read.
QVariant JsonDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

void JsonDefaults::set(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    // The new value replaces the raw bytes kept for this key.
    unreadable_.remove(key);
    // Round-trip through the stored form so readers see exactly what a later launch sees.
    values_.insert(key, decode(encode(value)));
    save();
}

void JsonDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    // Adding the two results, unlike ||, makes sure that both maps are cleared. A key found in
    // neither causes no write.
    const bool had = values_.remove(key) + unreadable_.remove(key) > 0;
    if (had)
        save();
}

QStringList JsonDefaults::keys() const {
    std::lock_guard lock(mutex_);
    return values_.keys();
}

// Tells how the last save went; it is true as long as none has been tried.
bool JsonDefaults::stored() const {
    std::lock_guard lock(mutex_);
    return !writeFailed_;
}

// The log is kept as a plain pointer and passed on, so it must outlive the store and the domains
// it hands out.
JsonDefaultsStore::JsonDefaultsStore(QString folder, QString standardDomain, Log* log)
    : folder_(std::move(folder)), log_(log) {
    standard_ = std::make_shared<JsonDefaults>(standardDomain, pathFor(standardDomain), log_);
}

QString JsonDefaultsStore::defaultFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules ignore a relative path, so "conf" falls back to .config in the
    // home folder just as an unset variable does.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/snagwise");
}

QString JsonDefaultsStore::pathFor(const QString& name) const {
    return folder_ + QLatin1Char('/') + name + QStringLiteral(".json");
}

// Loads a domain when it is first asked for and gives the same object afterwards, so that users of
// one file share its values instead of each writing their own copy.
std::shared_ptr<Defaults> JsonDefaultsStore::domain(const QString& name) {
    std::lock_guard lock(mutex_);
    if (name == standard_->domain())
        return standard_;
    auto& d = domains_[name];
    if (!d)
        d = std::make_shared<JsonDefaults>(name, pathFor(name), log_);
    return d;
}

void JsonDefaultsStore::removeDomain(const QString& name) {
    std::lock_guard lock(mutex_);
    // The standard object stays with the store and may be held by others, so it is emptied key by
    // key rather than dropped.
    if (name == standard_->domain()) {
        for (const QString& k : standard_->keys())
            standard_->remove(k);
    } else {
        // Those who hold the old object keep it, while the next call of domain makes a new one.
        domains_.remove(name);
    }
    // Comes last, because the removals above write the file again.
    QFile::remove(pathFor(name));
}

} // namespace platform
