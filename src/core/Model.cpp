/*
 * Holds the comments of one feedback batch with the folder for their pictures, and cuts regions
 * out of a captured screen. The folder is made on first need and its name is kept until the batch
 * is cleared. Clearing either deletes the files at once or, through takeAll, hands the whole state
 * to the caller, who can put it back with restore or drop it with discard. List and note changes
 * emit signals, and removing a picture first makes the sender forget its pending save.
 */
#include "core/Model.h"

#include "core/Failures.h"
#include "core/Sender.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace Sender {
QUrl root() {
    return QUrl::fromLocalFile(sys::env().home() + QStringLiteral("/.snagwise"));
}

void secureRoot() {
    const QString path = root().toLocalFile();
    if (platform::files::makePrivateFolder(path) != 0)
        return;
    // A folder made before (by an older version, or moved here by the migration) may be
    // open to every user of the machine; its pictures and comments are the user's own.
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // Only a folder owned by this user is touched, and bits are only taken away: 0755 becomes
    // 0700, 0555 becomes 0500.
    if (::stat(native.constData(), &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & 077) != 0)
        ::chmod(native.constData(), info.st_mode & 0700);
}
} // namespace Sender

namespace {

void deleteFile(const QUrl& file) {
    Sender::forgetPendingSave(file);
    QFile::remove(file.toLocalFile());
}

void deleteFolder(const QUrl& folder) {
    Sender::forgetPendingSaves(folder);
    QDir(folder.toLocalFile()).removeRecursively();
}

} // namespace

FeedbackStore::FeedbackStore(QObject* parent) : QObject(parent) {}

void FeedbackStore::setComments(const QList<FeedbackComment>& comments) {
    comments_ = comments;
    Q_EMIT commentsChanged();
}

void FeedbackStore::append(const FeedbackComment& comment) {
    comments_.append(comment);
    Q_EMIT commentsChanged();
}

// An unchanged note emits nothing, so a listener that writes the same text back does not start a
// loop.
void FeedbackStore::setOverallNote(const QString& note) {
    if (overallNote_ == note)
        return;
    overallNote_ = note;
    Q_EMIT overallNoteChanged();
}

// Returns the batch's folder, making it on the first call. Throws SystemError when the root or the
// folder cannot be made, and leaves folder_ unset so that a later call tries again.
QUrl FeedbackStore::ensureFolder() {
    if (folder_)
        return *folder_;
    const QString rootPath = Sender::root().toLocalFile();
    if (const int error = platform::files::makePrivateFolder(rootPath))
        throw SystemError::posix(error, rootPath);
    const QString stamp = sys::clock().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    // Two batches begun in the same second must not share a folder: clearing one would
    // delete the other's pictures. The later one gets "-2", "-3", ...
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stamp : stamp + QStringLiteral("-%1").arg(n);
        const QString path = rootPath + QLatin1Char('/') + name;
        // A deleted batch's folder whose last screenshot is still being written is not
        // free: that write removes the folder when it ends.
        if (Sender::savesPending(QUrl::fromLocalFile(path)))
            continue;
        // Pictures of the whole screen, window titles and comments: for the owner only.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            // mkdir both tests and claims the name in one step, so another process cannot take it
            // in between. EEXIST moves on to the next number; other errors end the search.
            folder_ = QUrl::fromLocalFile(path);
            return *folder_;
        }
        if (errno != EEXIST)
            throw SystemError::posix(errno, path);
    }
    // Reached only when all 999 names for this second are taken or awaiting a save.
    throw SystemError::posix(EEXIST, rootPath + QLatin1Char('/') + stamp);
}

// Makes the batch's folder if there is none yet, so it can throw as ensureFolder does. Only the
// name is chosen here; no file is created.
QUrl FeedbackStore::newShotURL() {
    const QString folder = ensureFolder().toLocalFile();
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    return QUrl::fromLocalFile(folder + QStringLiteral("/shot-") + tag + QStringLiteral(".png"));
}

// An id that is no longer in the list changes nothing and emits nothing.
void FeedbackStore::update(const QUuid& id, const QString& text) {
    for (auto& c : comments_) {
        if (c.id == id) {
            c.text = text;
            Q_EMIT commentsChanged();
            return;
        }
    }
}

void FeedbackStore::setShotError(const QUuid& id, const QString& reason) {
    for (auto& c : comments_) {
        if (c.id == id) {
            c.shotError = reason;
            c.thumbnail.reset();
            Q_EMIT commentsChanged();
            return;
        }
    }
}

QString shotErrorText(const QString& reason) {
    return QStringLiteral("Picture not saved: ") + reason + QLatin1Char('.');
}

void FeedbackStore::remove(const QUuid& id) {
    auto it = std::find_if(comments_.begin(), comments_.end(), [&](const auto& c) { return c.id == id; });
    if (it == comments_.end())
        return;
    // Copied out because removeIf invalidates the iterator. The file goes last, after listeners
    // have been told that the comment is gone.
    const std::optional<QUrl> shot = it->shotURL;
    comments_.removeIf([&](const FeedbackComment& c) { return c.id == id; });
    Q_EMIT commentsChanged();
    if (shot)
        deleteFile(*shot);
}

// The snapshot comes first, and the folder is let go before the signals, so a listener that asks
// for a new picture's place gets a fresh folder and not the one handed out.
FeedbackStore::Cleared FeedbackStore::takeAll() {
    Cleared cleared{comments_, overallNote_, folder_, folderUsed_};
    folder_.reset();
    folderUsed_ = false;
    setComments({});
    setOverallNote({});
    return cleared;
}

// Merges with whatever was added since takeAll: with A and B taken and C added later, the list
// becomes A, B, C. A newer note or folder wins over the old one, except that a blank note is
// replaced.
void FeedbackStore::restore(const Cleared& cleared) {
    setComments(cleared.comments + comments_);
    if (overallNote_.trimmed().isEmpty())
        setOverallNote(cleared.note);
    if (!folder_) {
        folder_ = cleared.folder;
        folderUsed_ = cleared.folderUsed;
    }
}

// A used folder keeps its files. Otherwise the whole folder goes, or the single pictures when the
// batch had no folder.
void FeedbackStore::discard(const Cleared& cleared) {
    if (cleared.folderUsed)
        return;
    if (cleared.folder) {
        deleteFolder(*cleared.folder);
        return;
    }
    for (const auto& c : cleared.comments) {
        if (c.shotURL)
            deleteFile(*c.shotURL);
    }
}

void FeedbackStore::clear(bool keepFiles) {
    if (!keepFiles && !folderUsed_ && folder_)
        deleteFolder(*folder_);
    folder_.reset();
    folderUsed_ = false;
    setComments({});
    setOverallNote({});
}

// ---- Shot

std::optional<Shot::Cut> Shot::crop(const QRectF& box, double margin) const {
    return cut(box, margin, true);
}

// The picture usually borrows this Shot's pixel memory, so it must not be used after the image's
// data is gone; crop returns one that stands alone.
std::optional<Shot::Cut> Shot::cropView(const QRectF& box, double margin) const {
    return cut(box, margin, false);
}

std::optional<Shot::Cut> Shot::cut(const QRectF& box, double margin, bool copy) const {
    // Written as !(x > 0) so that NaN is turned away along with zero and negative sizes.
    if (image.isNull() || !(bounds.width() > 0) || !(bounds.height() > 0))
        return std::nullopt;
    const QRectF local = box.translated(-bounds.left(), -bounds.top());
    const QRectF area = local.adjusted(-margin, -margin, margin, margin)
                            .intersected(QRectF(0, 0, bounds.width(), bounds.height()));
    if (!(area.width() > 0) || !(area.height() > 0))
        return std::nullopt;
    // Pixels per point, taken from the width and used for both axes.
    const double s = image.width() / bounds.width();
    // Outward to whole pixels, then held to the picture: a display whose picture is not
    // exactly scale × its size must not make the cut reach past the image.
    const int left = int(std::floor(area.left() * s));
    const int top = int(std::floor(area.top() * s));
    const int right = int(std::ceil(area.right() * s));
    const int bottom = int(std::ceil(area.bottom() * s));
    // QRect's second corner is inclusive, hence the -1. At scale 2, an area from 10.3 to 50.2
    // covers pixels 20 to 100, which is 81 columns.
    const QRect pixels = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(image.rect());
    if (pixels.isEmpty())
        return std::nullopt;
    QImage part;
    // Below 8 bits a pixel need not start on a byte, so a pointer cannot address it and the part
    // is copied.
    if (copy || image.depth() < 8) {
        part = image.copy(pixels);
    } else {
        // Points at the first wanted pixel and keeps the full image's bytes per line, so each step
        // down lands on the next row of the source.
        part = QImage(image.constScanLine(pixels.top()) + qsizetype(pixels.left()) * (image.depth() / 8),
                      pixels.width(), pixels.height(), image.bytesPerLine(), image.format());
        // An image wrapped around raw memory knows nothing of the source's colour space or
        // resolution, so these are carried over.
        part.setColorSpace(image.colorSpace());
        part.setDotsPerMeterX(image.dotsPerMeterX());
        part.setDotsPerMeterY(image.dotsPerMeterY());
    }
    if (part.isNull())
        return std::nullopt;
    // The box is given in points relative to the cut: with scale 2, a left edge at 15 and a cut
    // from pixel 20, it starts at 5.
    return Cut{std::move(part), local.translated(-pixels.left() / s, -pixels.top() / s)};
}
