#pragma once
// Fixtures for the delivery tests: fake command-line tools (shell scripts that record each
// call's arguments and standard input next to themselves, then do what the test asks) and
// small SQLite databases made with the C API.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/Failures.h"

namespace fixtures {

// The message of the user-facing error `action` throws, or a text saying what happened
// instead.
inline QString failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserFacingError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// Writes an executable script `path` running `body` under /bin/sh.
inline QString writeScript(const QString& path, const QString& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup);
    return path;
}

// The folder where a recording tool keeps its calls.
inline QString callsDir(const QString& tool) {
    return tool + QStringLiteral(".calls");
}

// A tool that records argv (NUL-separated) and standard input as call <n>, then runs
// `then` (shell text; "$n" is the call number). Calls are numbered in the order they start.
inline QString writeRecordingTool(const QString& path, const QString& then = QStringLiteral("exit 0")) {
    const QString dir = callsDir(path);
    QDir().mkpath(dir);
    return writeScript(path,
                       QStringLiteral("d='%1'\n"
                                      // mkdir is atomic: calls running side by side get numbers of their own
                                      "n=0; while ! mkdir \"$d/call.$n\" 2>/dev/null; do n=$((n+1)); done\n"
                                      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/argv.$n\"\n"
                                      "cat > \"$d/stdin.$n\"\n"
                                      "%2")
                           .arg(dir, then));
}

struct Call {
    QStringList args;
    QByteArray input;
};

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QList<Call> recordedCalls(const QString& tool) {
    QList<Call> calls;
    const QString dir = callsDir(tool);
    for (int n = 0; QFileInfo::exists(dir + QStringLiteral("/argv.%1").arg(n)); ++n) {
        Call call;
        QByteArray argv = readAll(dir + QStringLiteral("/argv.%1").arg(n));
        if (argv.endsWith('\0'))
            argv.chop(1);
        if (!argv.isEmpty() || QFileInfo(dir + QStringLiteral("/argv.%1").arg(n)).size() > 0)
            for (const QByteArray& a : argv.split('\0'))
                call.args.append(QString::fromUtf8(a));
        call.input = readAll(dir + QStringLiteral("/stdin.%1").arg(n));
        calls.append(call);
    }
    return calls;
}

// A database file written through the C API; closed when it goes.
class Database {
public:
    explicit Database(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db_), SQLITE_OK);
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    void exec(const QString& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "") << " in " << sql.toStdString();
        sqlite3_free(error);
    }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace fixtures
