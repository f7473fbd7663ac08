#pragma once
// Runs the built executable as a developer would, each run with its own temporary home
// and configuration folder so the user's files are never touched.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

#include "support/TempHome.h"

struct HarnessResult {
    int status = -1;
    bool exitedNormally = false;
    QString out;
    QString err;
    QStringList lines() const {
        QStringList l = out.split(QLatin1Char('\n'));
        if (!l.isEmpty() && l.back().isEmpty())
            l.removeLast();
        return l;
    }
};

class HarnessHome {
public:
    HarnessHome() {
        QDir().mkpath(bin());
        // The program's own settings folder exists, as after any earlier launch, so a
        // before-and-after listing shows only what a run kept.
        QDir().mkpath(config() + QStringLiteral("/snagwise"));
    }
    QString path() const { return home_.path(); }
    QString file(const QString& rel) const { return home_.file(rel); }
    QString bin() const { return home_.file(QStringLiteral("bin")); } // first on PATH
    QString config() const { return home_.file(QStringLiteral(".config")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "CODEX_HOME", "KESTRELCODE_HOME", "CLAUDE_CONFIG_DIR",
              "SNAGWISE_NO_TELEMETRY", "SNAGWISE_PLATFORM", "TERMINAL"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.insert(QStringLiteral("PATH"), bin() + QStringLiteral(":/usr/bin:/bin"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }

    // Starts the executable with `args` (the option first).
    std::unique_ptr<QProcess> start(const QStringList& args) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setWorkingDirectory(path());
        p->start(QStringLiteral(SNAGWISE_BINARY), args);
        p->closeWriteChannel();
        return p;
    }

    HarnessResult run(const QStringList& args, int timeoutMs = 90000) const {
        auto p = start(args);
        HarnessResult r;
        if (!p->waitForFinished(timeoutMs)) {
            p->kill();
            p->waitForFinished();
            ADD_FAILURE() << "timed out: " << args.join(QLatin1Char(' ')).toStdString();
        }
        r.exitedNormally = p->exitStatus() == QProcess::NormalExit;
        r.status = p->exitCode();
        r.out = QString::fromUtf8(p->readAllStandardOutput());
        r.err = QString::fromUtf8(p->readAllStandardError());
        return r;
    }

    QMap<QString, QString> extra;

private:
    TempHome home_;
};
