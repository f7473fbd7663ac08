#pragma once
#include "core/Agents.h"
#include "core/Failures.h"
#include "core/Model.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QUrl>
#include <functional>
#include <optional>

// The prompt writer and its pictures. Sender::root() is in core/Model.h.
namespace Sender {

// Turns the store's batch into prompt.md and annotated pictures in the batch folder.
// Runs on the main thread. Throws Sender::Failure and the file system's errors.
PreparedPrompt prepare(FeedbackStore& store);

// Starts writing a raw screenshot in the background (first under "<name>.tmp.png", then
// moved into place) and returns at once. When it can't be written (a full disk, say), the
// temporary file is removed and `failed` runs on the main thread with the system's reason.
void save(const QImage& image, const QUrl& file, std::function<void(const QString& reason)> failed = {});
// The system's reason the last save to this file failed; nothing when it did not (yet).
std::optional<QString> saveFailure(const QUrl& file);
// Why the comment's screenshot is missing when it could not be saved; nothing otherwise.
std::optional<QString> shotFailure(const FeedbackComment& comment);
// Encodes the image as PNG to the file. Throws Sender::Failure "Can't write <path>.".
void write(const QImage& image, const QUrl& file);

// A raw screenshot still being written for this file (or any file in this folder) is
// thrown away instead of being moved into place: its comment or batch is gone.
void forgetPendingSave(const QUrl& file);
void forgetPendingSaves(const QUrl& folder);
// Whether a raw screenshot is still being written in this folder. A write of a deleted
// batch removes the folder once it ends, so the name is not free until then.
bool savesPending(const QUrl& folder);
// How many comments of a prepare may be drawn at once; 0 (the default): one per core. The
// memory budget of a prepare bounds them further. For benchmarks.
void setPictureWorkers(int workers);
// How many comments a prepare of these comments draws at once.
int pictureWorkers(const QList<FeedbackComment>& comments);

// Blocks until every background write has finished.
void waitForSaves();

// Writes the bytes to a temporary file beside `path` (owner-only unless told otherwise)
// and moves it into place, replacing what was there. Throws SystemError.
void writeAtomically(const QString& path, const QByteArray& data, unsigned mode = 0600);

// What the pictures are built from; exposed for tests.
// A box to draw: the badge number (0 or less: none) and a rectangle in points of the
// picture, origin at its top-left corner.
struct Box {
    int number = 0;
    QRectF rect;
};
// The comment's screenshot, waiting out a write still in progress (20 tries 0.1 s apart).
std::optional<Shot> loadShot(const FeedbackComment& comment);
// The picture scaled to at most maxPixels on its longer side with the boxes drawn on it.
// `scale` is the picture's pixels per point. Opaque pictures come back as Format_RGB32
// (Format_RGB888 ones as they are), others as Format_ARGB32_Premultiplied. Handed the only
// reference to a picture that needs no scaling, it draws on that picture's own pixels.
std::optional<QImage> annotate(QImage image, double scale, const QList<Box>& boxes, int maxPixels);
// The small annotated crop shown with a comment; its point size is half its pixels.
std::optional<SizedImage> thumbnail(const QRectF& rect, const Shot& shot);

} // namespace Sender
