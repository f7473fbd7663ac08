#pragma once
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A short temporary folder to stand in for the user's home (short, so socket paths
// stay under the platform's limit).
class TempHome {
public:
    TempHome() : dir_(QStringLiteral("/tmp/sw-XXXXXX")) { dir_.setAutoRemove(true); }
    QString path() const { return dir_.path(); }
    QString file(const QString& rel) const { return dir_.path() + QLatin1Char('/') + rel; }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};
