#include "core/Migration.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Migration {

const QSet<QString>& skippedKeys() {
    static const QSet<QString> keys{QStringLiteral("askedAccessibility"), migratedKey, welcomeKey};
    return keys;
}

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool existsNoFollow(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

QString moveWithRename(const QString& from, const QString& to) {
    if (::rename(native(from).constData(), native(to).constData()) == 0)
        return {};
    return errnoText(errno);
}

// Copies a tree, keeping links as links and modes as they were. Returns the first error.
QString copyTree(const QString& from, const QString& to) {
    struct stat st;
    const QByteArray src = native(from), dst = native(to);
    if (::lstat(src.constData(), &st) != 0)
        return errnoText(errno);
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(dst.constData(), 0700) != 0 && errno != EEXIST)
            return errnoText(errno);
        DIR* dir = ::opendir(src.constData());
        if (!dir)
            return errnoText(errno);
        QString error;
        while (dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            error = copyTree(from + QLatin1Char('/') + QFile::decodeName(name),
                             to + QLatin1Char('/') + QFile::decodeName(name));
            if (!error.isEmpty())
                break;
        }
        ::closedir(dir);
        ::chmod(dst.constData(), st.st_mode & 07777);
        return error;
    }
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(src.constData(), target.data(), target.size());
        if (n < 0)
            return errnoText(errno);
        target.truncate(int(n));
        if (::symlink(target.constData(), dst.constData()) != 0)
            return errnoText(errno);
        return {};
    }
    if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode))
        return {}; // a socket of the former product's own process is no data to take over
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errnoText(errno);
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return errnoText(err);
    }
    QString error;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errnoText(errno);
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = errnoText(errno);
                break;
            }
            done += w;
        }
        if (!error.isEmpty())
            break;
    }
    ::close(in);
    if (::close(out) != 0 && error.isEmpty())
        error = errnoText(errno);
    return error;
}

// A new folder that holds nothing, or only the channel socket, may be replaced. It is
// emptied entry by entry: remove the socket, then the folder, which fails (and keeps
// the folder) if anything else appeared meanwhile.
void removeIfOnlySocket(const QString& path) {
    DIR* dir = ::opendir(native(path).constData());
    if (!dir)
        return; // cannot be listed (missing): leave it alone
    QStringList entries;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            entries << QFile::decodeName(name);
    }
    ::closedir(dir);
    if (!entries.isEmpty() && entries != QStringList{socketName})
        return;
    if (!entries.isEmpty()) {
        const QString sock = path + QLatin1Char('/') + socketName;
        struct stat st;
        if (::lstat(native(sock).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            ::unlink(native(sock).constData());
        else
            return;
    }
    ::rmdir(native(path).constData());
}

QString quotedList(const QStringList& keys) {
    QStringList quoted;
    for (const QString& k : keys)
        quoted << QLatin1Char('"') + k + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

FileOps& fileOps() {
    static FileOps ops{&moveWithRename, &copyTree};
    return ops;
}

std::optional<Result> run() {
    auto& standard = sys::defaults().standard();
    if (standard.boolValue(migratedKey) == true)
        return std::nullopt;
    quitOldApp();
    std::optional<QVariantMap> old;
    auto former = sys::defaults().domain(formerID);
    const QStringList keys = former->keys();
    if (!keys.isEmpty()) {
        QVariantMap values;
        for (const QString& k : keys)
            values.insert(k, former->value(k));
        old = values;
    }
    return run(sys::env().home(), old, standard);
}

std::optional<Result> run(const QString& home, const std::optional<QVariantMap>& old, platform::Defaults& into) {
    if (into.boolValue(migratedKey) == true)
        return std::nullopt;
    Result result;
    const QString oldPath = QDir(home).filePath(formerFolder);
    const QString newPath = QDir(home).filePath(newFolder);
    const bool hadFolder = existsNoFollow(oldPath);
    if (hadFolder) {
        removeIfOnlySocket(newPath);
        if (existsNoFollow(newPath)) {
            result.folder = QStringLiteral("kept");
        } else {
            const QString moveError = fileOps().move(oldPath, newPath);
            if (moveError.isEmpty()) {
                result.folder = QStringLiteral("moved");
            } else {
                sys::logLine(QStringLiteral("moving %1 failed (%2), copying it instead").arg(oldPath, moveError));
                const QString copyError = fileOps().copy(oldPath, newPath);
                if (copyError.isEmpty()) {
                    result.folder = QStringLiteral("copied");
                } else {
                    sys::logLine(QStringLiteral("copying %1 failed: %2").arg(oldPath, copyError));
                    result.folder = QStringLiteral("failed: ") + copyError;
                }
            }
        }
    }
    if (old && !old->isEmpty()) {
        for (auto it = old->begin(); it != old->end(); ++it) {
            if (skippedKeys().contains(it.key()))
                continue;
            into.set(it.key(), it.value());
            result.settings << it.key();
        }
        std::sort(result.settings.begin(), result.settings.end());
        into.set(welcomeKey, true);
        result.welcome = true;
    } else if (hadFolder) {
        into.set(welcomeKey, true);
        result.welcome = true;
    }
    into.set(migratedKey, true);
    sys::logLine(QStringLiteral("migration from Pinback: folder %1, settings %2")
                     .arg(result.folder.value_or(QStringLiteral("none")), quotedList(result.settings)));
    return result;
}

bool takeWelcome() {
    auto& d = sys::defaults().standard();
    if (d.boolValue(welcomeKey) == true) {
        d.remove(welcomeKey);
        return true;
    }
    return false;
}

void quitOldApp() {
    auto& workspace = *Platform::current().workspace;
    auto& clock = sys::clock();
    const QList<platform::RunningApp> apps = workspace.runningApps(formerID);
    if (apps.isEmpty())
        return;
    for (const auto& app : apps)
        workspace.terminate(app.pid);
    auto stillRunning = [&] {
        QList<qint64> left;
        const QList<platform::RunningApp> now = workspace.runningApps(formerID);
        for (const auto& app : apps)
            for (const auto& n : now)
                if (n.pid == app.pid)
                    left << app.pid;
        return left;
    };
    const double start = clock.monotonic();
    while (clock.monotonic() - start < 3.0 - 1e-9) {
        if (stillRunning().isEmpty())
            return;
        clock.pause(0.1);
    }
    for (qint64 pid : stillRunning())
        workspace.forceTerminate(pid);
}

} // namespace Migration
