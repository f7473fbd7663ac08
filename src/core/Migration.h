#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace platform {
class Defaults;
}

// Takes over the former product's (Pinback's) feedback folder and settings, once.
namespace Migration {

inline const QString formerID = QStringLiteral("com.corvane.pinback");
inline const QString formerFolder = QStringLiteral(".pinback");
inline const QString newFolder = QStringLiteral(".snagwise");
inline const QString socketName = QStringLiteral("channel.sock");
inline const QString migratedKey = QStringLiteral("migratedFromPinback");
inline const QString welcomeKey = QStringLiteral("showMigrationWelcome");
// A copy of the former folder is made under the new folder's name with this suffix and
// renamed into place once whole.
inline const QString copyingSuffix = QStringLiteral(".copying");
// Marks the migration done inside the new folder when the settings cannot be written.
inline const QString doneMarkName = QStringLiteral(".migrated-from-pinback");
const QSet<QString>& skippedKeys();

struct Result {
    std::optional<QString> folder; // "moved", "copied", "kept", "failed: …"; none without a former folder
    QStringList settings;          // copied keys, sorted
    bool welcome = false;
};

// The launch-time migration on the user's home, former domain and standard defaults.
std::optional<Result> run();
// The same steps on a given home folder, former settings and target defaults.
std::optional<Result> run(const QString& home, const std::optional<QVariantMap>& old,
                          platform::Defaults& into);
// True once after a migration that found something; removes the flag as it reads it.
bool takeWelcome();
// Asks running copies of the former application to quit; forces them after 3 s.
void quitOldApp();

// File operations the folder step uses; tests replace them to make a move fail.
struct FileOps {
    // Each returns an empty text on success, else the system's description of the error.
    QString (*move)(const QString& from, const QString& to);
    QString (*copy)(const QString& from, const QString& to);
};
FileOps& fileOps();

} // namespace Migration
