/*
 * Serves process facts from plain members that a test can change at any time, with the next read
 * seeing the new value. Variables start out empty and are not taken from the real environment; the
 * home folder is the one default read from the running process. There is no lock, so setters must
 * not run while another thread reads.
 */
#pragma once
#include "platform/Environment.h"

#include <QDir>
#include <QHash>

namespace platform {

// Environment variables, home and executable set per test. The home defaults to the
// test process's own HOME so fixture folders work unchanged.
class FakeEnvironment : public Environment {
public:
    FakeEnvironment() : home_(QDir::homePath()) {}
    // A variable set to an empty string is still returned as a value; only one never set, or unset
    // again, gives none.
    std::optional<QString> value(const QString& name) const override {
        auto it = vars_.find(name);
        if (it == vars_.end())
            return std::nullopt;
        return *it;
    }
    QString home() const override { return home_; }
    QString executablePath() const override { return executable_; }
    QString appVersion() const override { return version_; }
    QString appBuild() const override { return build_; }
    qint64 pid() const override { return pid_; }

    void setValue(const QString& name, const QString& v) { vars_[name] = v; }
    void unset(const QString& name) { vars_.remove(name); }
    void setHome(const QString& home) { home_ = home; }
    void setExecutablePath(const QString& p) { executable_ = p; }
    void setAppVersion(const QString& v) { version_ = v; }
    void setAppBuild(const QString& b) { build_ = b; }
    void setPid(qint64 pid) { pid_ = pid; }

private:
    QHash<QString, QString> vars_;
    QString home_;
    QString executable_ = QStringLiteral("/usr/bin/snagwise");
    QString version_ = QStringLiteral("1.0.0");
    QString build_ = QStringLiteral("1");
    qint64 pid_ = 4242;
};

} // namespace platform
