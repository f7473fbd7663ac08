#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Reading and replacing files without trusting what stands at the path. Other programs'
// stores (and, by accident or malice, our own folders) may hold a FIFO, a device or a
// link to one where a file is expected: a plain open would block forever or read without
// end. Every reader here opens without blocking, checks on the opened descriptor that it
// is a regular file and reads at most a limit that fits the file's purpose.
namespace platform::files {

struct ReadResult {
    enum class Status {
        ok,         // `data` holds the file (or its head)
        missing,    // nothing at the path
        notRegular, // a folder, FIFO, socket or device
        tooLarge,   // a whole read of a file longer than the limit
        failed,     // any other error; `error` holds errno
    };
    Status status = Status::failed;
    QByteArray data;
    int error = 0;
    bool ok() const { return status == Status::ok; }
};

// The whole file when it is a regular file of at most `limit` bytes.
ReadResult readWhole(const QString& path, qint64 limit);
// At most the first `limit` bytes of a regular file.
ReadResult readHead(const QString& path, qint64 limit);
// Whether the path names a regular file (links followed), found without blocking on it.
bool isRegularFile(const QString& path);

// Replaces the file at `path` with `data`: written to a new file beside it, then renamed
// over it. A link at the path is replaced itself, never followed, so no file elsewhere is
// ever written through it; a folder at the path is refused. Returns 0, or the errno of
// the step that failed (nothing at the path changed then).
int replaceFile(const QString& path, const QByteArray& data, unsigned mode = 0600);

// Creates the folder, and any missing folders above it, readable by its owner only; an
// existing folder is left as it is. Returns 0, or the errno of the step that failed.
int makePrivateFolder(const QString& path);

// The system's text for an errno value.
QString errorText(int error);

} // namespace platform::files
