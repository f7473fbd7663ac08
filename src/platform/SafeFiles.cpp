#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

using Status = ReadResult::Status;

ReadResult failure(Status status, int error = 0) {
    ReadResult r;
    r.status = status;
    r.error = error;
    return r;
}

// Opens for reading without waiting on a FIFO's writer or a device; the caller gets a
// descriptor only for a regular file.
int openRegular(const QString& path, ReadResult& result, struct stat& info) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result = failure(errno == ENOENT || errno == ENOTDIR ? Status::missing : Status::failed, errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        result = failure(Status::failed, errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        result = failure(Status::notRegular);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `want` bytes; fewer only at the end of the file.
ReadResult readUpTo(int fd, qint64 want) {
    ReadResult r;
    r.data.resize(want);
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, r.data.data() + got, size_t(want - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(Status::failed, errno);
        if (n == 0)
            break;
        got += n;
    }
    r.data.truncate(got);
    r.status = Status::ok;
    return r;
}

// Opens the regular file and hands its descriptor and status to `read`, closing it after;
// a file that cannot be opened so is the result.
template <typename Read> ReadResult readRegular(const QString& path, Read read) {
    ReadResult result;
    struct stat info;
    const int fd = openRegular(path, result, info);
    if (fd < 0)
        return result;
    result = read(fd, info);
    ::close(fd);
    return result;
}

} // namespace

ReadResult readWhole(const QString& path, qint64 limit) {
    return readRegular(path, [limit](int fd, const struct stat& info) {
        if (info.st_size > limit)
            return failure(Status::tooLarge);
        // One byte more than the limit tells a file that grew since the stat.
        ReadResult result = readUpTo(fd, limit + 1);
        if (result.ok() && result.data.size() > limit)
            return failure(Status::tooLarge);
        return result;
    });
}

ReadResult readHead(const QString& path, qint64 limit) {
    return readRegular(path, [limit](int fd, const struct stat&) { return readUpTo(fd, limit); });
}

bool isRegularFile(const QString& path) {
    ReadResult result;
    struct stat info;
    const int fd = openRegular(path, result, info);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int makePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::stat(native.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QDir().mkpath(parent))
        return errno ? errno : EACCES;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int replaceFile(const QString& path, const QByteArray& data, unsigned mode) {
    const QByteArray target = QFile::encodeName(path);
    struct stat info;
    if (::lstat(target.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return EISDIR;
    // The new file is made beside the path (in the folder that holds the path itself, not
    // a link's target); mkstemp creates it exclusively, so nothing planted there is used.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return errno;
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return error;
    };
    if (::fchmod(fd, mode_t(mode)) != 0)
        return fail(errno);
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += n;
    }
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return error;
    }
    // rename replaces a link or anything else at the path by the new file itself.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return error;
    }
    return 0;
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace platform::files
