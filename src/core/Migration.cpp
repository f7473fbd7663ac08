#include "core/Migration.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"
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
#include <vector>

namespace Migration {

const QSet<QString>& skippedKeys() {
    static const QSet<QString> keys{QStringLiteral("askedAccessibility"), migratedKey, welcomeKey};
    return keys;
}

namespace {

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool existsNoFollow(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

QString moveWithRename(const QString& from, const QString& to) {
    if (::rename(native(from).constData(), native(to).constData()) == 0)
        return {};
    return errnoText(errno);
}

// Copies one regular file. The source is opened without following a link and without
// blocking, and must still be a regular file on the descriptor; an existing target (left
// by an unfinished copy) is written over.
QString copyFile(const QByteArray& src, const QByteArray& dst, mode_t mode, std::vector<char>& buffer) {
    const int in = ::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return errnoText(errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return {}; // swapped for something else since it was listed: not ours to copy
    }
    const int out =
        ::open(dst.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return errnoText(err);
    }
    QString error;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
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
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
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

// Entry names of a folder, without "." and "..".
std::optional<std::vector<QByteArray>> listFolder(const QByteArray& path, int& error) {
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        error = errno;
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Copies a tree: folders, regular files and links (as links), modes kept. Sockets, FIFOs
// and devices are no data to take over and are left out. The walk keeps its own list of
// work, so a deep tree needs no deep stack. Copying over a partial copy finishes it.
// Returns the first error.
QString copyTree(const QString& from, const QString& to) {
    struct Work {
        QByteArray src, dst;
        bool finishFolder = false;
        mode_t mode = 0;
    };
    std::vector<Work> work{{native(from), native(to)}};
    std::vector<char> buffer(65536);
    while (!work.empty()) {
        const Work item = std::move(work.back());
        work.pop_back();
        if (item.finishFolder) {
            ::chmod(item.dst.constData(), item.mode & 07777);
            continue;
        }
        struct stat st;
        if (::lstat(item.src.constData(), &st) != 0)
            return errnoText(errno);
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(item.dst.constData(), 0700) != 0) {
                const int err = errno;
                struct stat existing;
                if (err != EEXIST || ::lstat(item.dst.constData(), &existing) != 0 ||
                    !S_ISDIR(existing.st_mode))
                    return errnoText(err == EEXIST ? ENOTDIR : err);
                ::chmod(item.dst.constData(), 0700); // a finished folder of the earlier try may be read-only
            }
            int error = 0;
            const auto names = listFolder(item.src, error);
            if (!names)
                return errnoText(error);
            work.push_back({item.src, item.dst, true, st.st_mode});
            for (const QByteArray& name : *names)
                work.push_back({item.src + '/' + name, item.dst + '/' + name});
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray target(qsizetype(st.st_size) + 1, '\0');
            const ssize_t n = ::readlink(item.src.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                return errnoText(errno);
            target.truncate(qsizetype(n));
            ::unlink(item.dst.constData()); // a link of the earlier try
            if (::symlink(target.constData(), item.dst.constData()) != 0)
                return errnoText(errno);
        } else if (S_ISREG(st.st_mode)) {
            const QString error = copyFile(item.src, item.dst, st.st_mode, buffer);
            if (!error.isEmpty())
                return error;
        }
    }
    return {};
}

// Removes a tree of our own making without following any link in it.
void removeTree(const QString& path) {
    std::vector<std::pair<QByteArray, bool>> work{{native(path), false}}; // path, emptied
    while (!work.empty()) {
        auto [item, emptied] = work.back();
        work.pop_back();
        struct stat st;
        if (::lstat(item.constData(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlink(item.constData());
            continue;
        }
        if (emptied) {
            ::rmdir(item.constData());
            continue;
        }
        ::chmod(item.constData(), 0700);
        int error = 0;
        work.push_back({item, true});
        if (const auto names = listFolder(item, error))
            for (const QByteArray& name : *names)
                work.push_back({item + '/' + name, false});
    }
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

std::optional<Result> run(const QString& home, const std::optional<QVariantMap>& old,
                          platform::Defaults& into) {
    const QString newPath = QDir(home).filePath(newFolder);
    const QString mark = newPath + QLatin1Char('/') + doneMarkName;
    if (into.boolValue(migratedKey) == true)
        return std::nullopt;
    if (existsNoFollow(mark)) {
        into.set(migratedKey, true); // done while the settings could not be written
        return std::nullopt;
    }
    Result result;
    const QString oldPath = QDir(home).filePath(formerFolder);
    const QString staging = newPath + copyingSuffix;
    const bool hadFolder = existsNoFollow(oldPath);
    if (hadFolder) {
        removeIfOnlySocket(newPath);
        if (existsNoFollow(newPath)) {
            result.folder = QStringLiteral("kept");
        } else {
            const QString moveError = fileOps().move(oldPath, newPath);
            if (moveError.isEmpty()) {
                result.folder = QStringLiteral("moved");
                removeTree(staging); // a copy an earlier start could not finish is not needed now
            } else {
                sys::logLine(
                    QStringLiteral("moving %1 failed (%2), copying it instead").arg(oldPath, moveError),
                    platform::LogLevel::warning);
                // The copy is made beside the new folder and renamed into place when whole,
                // so a start that ends half-way leaves no folder that looks taken over; the
                // next start finds the unfinished copy and completes it.
                if (existsNoFollow(staging))
                    sys::logLine(
                        QStringLiteral("finishing the copy an earlier start left in %1").arg(staging));
                QString copyError = fileOps().copy(oldPath, staging);
                if (copyError.isEmpty() &&
                    ::rename(native(staging).constData(), native(newPath).constData()) != 0)
                    copyError = errnoText(errno);
                if (copyError.isEmpty()) {
                    result.folder = QStringLiteral("copied");
                } else {
                    sys::logLine(QStringLiteral("copying %1 failed: %2").arg(oldPath, copyError),
                                 platform::LogLevel::error);
                    result.folder = QStringLiteral("failed: ") + copyError;
                    removeTree(staging); // the former folder is untouched; a part copy helps nobody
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
    // Settings that cannot be written must not make every start migrate again (asking the
    // former application to quit and showing the welcome each time): when something was
    // taken over, the done mark then goes into the new folder.
    if (!into.stored() && (hadFolder || result.welcome)) {
        ::mkdir(native(newPath).constData(), 0700);
        if (platform::files::replaceFile(mark, QByteArray()) == 0)
            sys::logLine(
                QStringLiteral("the settings can't be written; the migration is marked done in %1").arg(mark),
                platform::LogLevel::warning);
    }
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
