#include "core/Sender.h"

#include "core/SenderPng.h"
#include "core/Text.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"
#include "style/Theme.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Sender {

namespace {

// ---- Background writes of raw screenshots

struct PendingSave {
    bool forgotten = false;
    bool folderGone = false; // the whole batch folder is being deleted
};

std::mutex& pendingMutex() {
    static std::mutex m;
    return m;
}

QHash<QString, PendingSave>& pending() {
    static QHash<QString, PendingSave> table;
    return table;
}

QThreadPool& savePool() {
    static QThreadPool pool;
    return pool;
}

// Picture work of a prepare. Separate from the save pool so that waiting for a raw
// screenshot can never hold up the very write it waits for.
QThreadPool& picturePool() {
    static QThreadPool pool;
    // Its threads draw text, and each keeps a font cache that Qt frees as the thread ends,
    // only while Qt's per-thread storage still exists. Idle threads would otherwise end in
    // static destruction, after that storage, and leave their caches behind: they end with
    // the application instead.
    static const bool endsWithTheApplication = [] {
        qAddPostRoutine([] { picturePool().waitForDone(); });
        return true;
    }();
    (void)endsWithTheApplication;
    return pool;
}

std::atomic<int>& workerSetting() {
    static std::atomic<int> workers{0};
    return workers;
}

// ---- Memory of a prepare

// What the comments being drawn may hold at once, by estimate: mostly their decoded
// screenshots, about 59 MB each at 5120 × 2880. A comment starts decoding only while the
// total stays within it, or when nothing else is held.
constexpr qint64 kPictureBudget = qint64(240) << 20;

class Budget {
public:
    void take(qint64 bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= kPictureBudget; });
        used_ += bytes;
    }
    void give(qint64 bytes) {
        {
            std::lock_guard guard(mutex_);
            used_ -= bytes;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    qint64 used_ = 0;
};

// One comment's share of the budget: taken once, given back in parts, the rest when it ends.
class Share {
public:
    explicit Share(Budget& budget) : budget_(budget) {}
    ~Share() { keepOnly(0); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    bool taken() const { return taken_; }
    void take(qint64 bytes) {
        budget_.take(bytes);
        held_ = bytes;
        taken_ = true;
    }
    // Gives back all but `bytes` of the share.
    void keepOnly(qint64 bytes) {
        if (held_ > bytes) {
            budget_.give(held_ - bytes);
            held_ = bytes;
        }
    }

private:
    Budget& budget_;
    qint64 held_ = 0;
    bool taken_ = false;
};

qint64 decodedBytes(QSize pixels) {
    return qint64(pixels.width()) * pixels.height() * 4;
}

// The screen picture drawn from a shot this size.
qint64 pictureBytes(QSize pixels, int maxPixels) {
    const double k =
        std::min(1.0, double(maxPixels) / std::max(1, std::max(pixels.width(), pixels.height())));
    return qint64(double(decodedBytes(pixels)) * k * k);
}

// How many comments' pictures fit in the budget at once, going by the largest screenshot's
// header. No more threads are started than that: besides the shares the budget counts,
// each thread's allocator arena keeps what its comment freed (the scaled picture, the
// crop, the file's bytes) for the thread's next comment, so a thread that could only wait
// would add memory of its own once it got its turn.
int fitInBudget(const QList<FeedbackComment>& comments) {
    qint64 largest = 0;
    for (const FeedbackComment& c : comments) {
        if (!c.shotURL)
            continue;
        QFile file(c.shotURL->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            continue; // still being written: its turn comes anyway
        const QSize pixels = SenderPng::size(file.read(64));
        if (pixels.isValid())
            largest = std::max(largest, file.size() + decodedBytes(pixels) + pictureBytes(pixels, 2400));
    }
    return largest > 0 ? int(std::max<qint64>(1, kPictureBudget / largest)) : std::numeric_limits<int>::max();
}

// "shot-1234ABCD.png" is written as "shot-1234ABCD.tmp.png" first.
QString temporaryPath(const QString& path) {
    const QFileInfo info(path);
    const QString base = info.suffix().isEmpty() ? path : path.left(path.size() - info.suffix().size() - 1);
    return base + QStringLiteral(".tmp.png");
}

// Screenshots that could not be saved, with the system's reason, by final path.
QHash<QString, QString>& failedSaves() {
    static QHash<QString, QString> table;
    return table;
}

// Ends a background write: moves the file into place, or, when it could not be written
// (`error` is its errno), removes what is left of it. Returns the reason a save of a
// comment still wanted failed.
std::optional<QString> finishSave(const QString& path, const QString& temp, int error) {
    std::lock_guard guard(pendingMutex());
    const PendingSave state = pending().take(path);
    const QByteArray nativeTemp = QFile::encodeName(temp);
    if (state.forgotten) {
        ::unlink(nativeTemp.constData());
        if (state.folderGone)
            QDir().rmdir(QFileInfo(path).path()); // only once it is empty: the last write out removes it
        return std::nullopt;
    }
    if (error == 0 && std::rename(nativeTemp.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error == 0)
        return std::nullopt;
    // Left behind, the temporary file would hold on to the very space that ran out.
    ::unlink(nativeTemp.constData());
    const QString reason = platform::files::errorText(error);
    failedSaves().insert(path, reason);
    return reason;
}

// ---- Pictures

std::optional<double> pixelsPerPoint(const Shot& shot) {
    // A display reported with no size would give an infinite scale: no pictures then.
    if (shot.image.isNull() || !(shot.bounds.width() > 0) || !(shot.bounds.height() > 0))
        return std::nullopt;
    return shot.image.width() / shot.bounds.width();
}

void drawBadge(QPainter& p, int number, const QPointF& c, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 14 * s, 14 * s);
    p.setBrush(Theme::accentNS());
    p.drawEllipse(c, 12 * s, 12 * s);
    // Fonts take whole pixel sizes: lay the number out at 100 px and scale it to 12.5 s.
    QFont font = QGuiApplication::font();
    font.setPixelSize(100);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const QString text = QString::number(number);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    p.save();
    p.translate(c);
    p.scale(12.5 * s / 100, 12.5 * s / 100);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(-size.width() / 2, -size.height() / 2 + metrics.ascent()), text);
    p.restore();
}

struct Pictures {
    bool crop = false;
    bool screen = false;
};

std::optional<Shot> loadShot(const FeedbackComment& comment,
                             const std::function<void(QSize, qint64)>& beforeDecode, int rowsUpTo);

template <typename Image> void writePicture(Image&& image, const QString& path) {
    if (!SenderPng::write(std::forward<Image>(image), path, SenderPng::kPictureLevel))
        throw Failure(QStringLiteral("Can't write ") + path + QStringLiteral("."));
}

// Draws and writes comment n's full screen and crop. Throws Sender::Failure.
Pictures pictureStep(const FeedbackComment& comment, int n, const QString& screenPath,
                     const QString& cropPath, Budget& budget) {
    Pictures made;
    Share share(budget);
    // While the screenshot is decoded and scaled: the file, the decoded pixels and the
    // scaled picture. Once they are drawn: the picture and its encoding, about as large.
    qint64 drawn = 0;
    // A screenshot the full screen shows unscaled is read as PNG rows: drawn on where it is,
    // it is the full screen's encoding as good as packed.
    auto shot = loadShot(
        comment,
        [&](QSize pixels, qint64 fileBytes) {
            if (share.taken())
                return;
            const qint64 picture = pictureBytes(pixels, 2400);
            share.take(fileBytes + decodedBytes(pixels) + picture);
            drawn = 2 * picture;
        },
        2400);
    if (!shot)
        return made;
    const auto p = pixelsPerPoint(*shot);
    if (!p)
        return made;
    // Both pictures are drawn from the one decoded screenshot: the crop first, straight from
    // its pixels, then the full screen, which takes the screenshot over (and, unless it is
    // scaled down, is drawn on it in place).
    std::optional<QImage> crop;
    if (auto cut = shot->cropView(comment.rect, 64))
        crop = annotate(cut->image, *p, {Box{n, cut->box}}, 1600);
    const QRectF local = comment.rect.translated(-shot->bounds.left(), -shot->bounds.top());
    auto screen = annotate(std::move(shot->image), *p, {Box{n, local}}, 2400);
    shot.reset();
    share.keepOnly(drawn);
    // Neither picture is needed once it is encoded: each is packed for the encoder in its
    // own buffer.
    if (screen) {
        writePicture(std::move(*screen), screenPath);
        made.screen = true;
        screen.reset();
    }
    if (crop) {
        writePicture(std::move(*crop), cropPath);
        made.crop = true;
    }
    return made;
}

// ---- Prompt text

QString boxLine(const FeedbackComment& c) {
    const QRectF r = c.rect.translated(-c.shotBounds.left(), -c.shotBounds.top()).normalized();
    const qint64 x0 = qint64(std::floor(r.left()));
    const qint64 y0 = qint64(std::floor(r.top()));
    const qint64 x1 = qint64(std::ceil(r.right()));
    const qint64 y1 = qint64(std::ceil(r.bottom()));
    return QStringLiteral("   Box on screen: x %1, y %2, %3\u00d7%4 pt")
        .arg(x0)
        .arg(y0)
        .arg(x1 - x0)
        .arg(y1 - y0);
}

} // namespace

void writeAtomically(const QString& path, const QByteArray& data, unsigned mode) {
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw SystemError::posix(errno, path);
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.constData());
            throw SystemError::posix(err, path);
        }
        done += n;
    }
    ::fchmod(fd, mode_t(mode));
    if (::close(fd) != 0 || std::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw SystemError::posix(err, path);
    }
}

namespace {

const QString kParagraph = QStringLiteral(
    "Each comment has a crop where an orange-red numbered box shows what it is about, and the full screen it "
    "was marked on. Open the images before you change anything. Where a comment names an app, page URL, "
    "element, id or class, use it to find the code.");

} // namespace

// ---- Raw screenshots

void save(const QImage& image, const QUrl& file, std::function<void(const QString&)> failed) {
    const QString path = file.toLocalFile();
    {
        std::lock_guard guard(pendingMutex());
        pending().insert(path, PendingSave{});
        failedSaves().remove(path);
    }
    savePool().start([image, path, failed = std::move(failed)] {
        const QString temp = temporaryPath(path);
        int error = 0;
        if (!SenderPng::write(image, temp, SenderPng::kShotLevel, &error) && error == 0)
            error = EIO;
        const std::optional<QString> reason = finishSave(path, temp, error);
        if (reason && failed && QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [failed, r = *reason] { failed(r); }, Qt::QueuedConnection);
    });
}

std::optional<QString> shotFailure(const FeedbackComment& comment) {
    if (comment.shotError)
        return comment.shotError;
    // The store may not have heard of a failure that happened a moment ago.
    return comment.shotURL ? saveFailure(*comment.shotURL) : std::nullopt;
}

std::optional<QString> saveFailure(const QUrl& file) {
    std::lock_guard guard(pendingMutex());
    const auto it = failedSaves().constFind(file.toLocalFile());
    if (it == failedSaves().constEnd())
        return std::nullopt;
    return *it;
}

void forgetPendingSave(const QUrl& file) {
    std::lock_guard guard(pendingMutex());
    auto it = pending().find(file.toLocalFile());
    if (it != pending().end())
        it->forgotten = true;
}

namespace {

// Calls `visit` on each write still pending for a file in `folder`. The caller holds
// pendingMutex().
template <typename Visit> void eachPendingIn(const QUrl& folder, Visit visit) {
    const QString prefix = folder.toLocalFile() + QLatin1Char('/');
    for (auto it = pending().begin(); it != pending().end(); ++it) {
        if (it.key().startsWith(prefix))
            visit(*it);
    }
}

} // namespace

void forgetPendingSaves(const QUrl& folder) {
    std::lock_guard guard(pendingMutex());
    eachPendingIn(folder, [](PendingSave& save) {
        save.forgotten = true;
        save.folderGone = true;
    });
}

bool savesPending(const QUrl& folder) {
    std::lock_guard guard(pendingMutex());
    bool any = false;
    eachPendingIn(folder, [&](PendingSave&) { any = true; });
    return any;
}

void waitForSaves() {
    savePool().waitForDone();
}

void setPictureWorkers(int workers) {
    workerSetting() = std::max(0, workers);
}

int pictureWorkers(const QList<FeedbackComment>& comments) {
    const int workers = workerSetting() > 0 ? workerSetting().load() : QThread::idealThreadCount();
    return std::max(1, std::min({workers, int(comments.size()), fitInBudget(comments)}));
}

void write(const QImage& image, const QUrl& file) {
    writePicture(image, file.toLocalFile());
}

namespace {

// `beforeDecode` learns the picture's pixel size and the file's size before the pixels
// are decoded (after, for a file whose header gives no size). A picture no larger than
// `rowsUpTo` on either side is decoded as rows (SenderPng::decodeRows).
std::optional<Shot> loadShot(const FeedbackComment& comment,
                             const std::function<void(QSize, qint64)>& beforeDecode, int rowsUpTo) {
    if (!comment.shotURL)
        return std::nullopt;
    const QString path = comment.shotURL->toLocalFile();
    // A comment saved just before the prompt is prepared may still be being written.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            file.close();
            const QSize size = SenderPng::size(bytes);
            if (beforeDecode && size.isValid())
                beforeDecode(size, bytes.size());
            const bool asRows = size.isValid() && std::max(size.width(), size.height()) <= rowsUpTo;
            QImage image = asRows ? SenderPng::decodeRows(bytes) : SenderPng::decode(bytes);
            if (!image.isNull()) {
                if (beforeDecode && !size.isValid())
                    beforeDecode(image.size(), bytes.size());
                return Shot{std::move(image), comment.shotBounds};
            }
        }
        // A write that failed will not land: no use waiting for it.
        if (saveFailure(*comment.shotURL))
            return std::nullopt;
        sys::clock().pause(0.1);
    }
    return std::nullopt;
}

} // namespace

std::optional<Shot> loadShot(const FeedbackComment& comment) {
    return loadShot(comment, {}, 0);
}

// ---- Annotation

namespace {

// The picture in a form the painter draws on natively: opaque pixels as 0xffRRGGBB words,
// translucent ones premultiplied. Screenshots already are, and then nothing is converted;
// the pixels are copied only when something else still shares them.
QImage paintable(QImage image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888: // as decodeRows reads screenshots: drawn the same, byte for byte
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return std::move(image).convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                        : QImage::Format_RGB32);
    }
}

} // namespace

std::optional<QImage> annotate(QImage image, double scale, const QList<Box>& boxes, int maxPixels) {
    if (image.isNull() || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    const int pw = image.width();
    const int ph = image.height();
    const double k = std::min(1.0, double(maxPixels) / std::max(pw, ph));
    const int ow = int(std::lround(pw * k));
    const int oh = int(std::lround(ph * k));
    if (ow <= 0 || oh <= 0)
        return std::nullopt;
    // A picture that needs no scaling is drawn on where it is: a caller that hands over the
    // only reference to it (a screenshot it is done with) gets it back annotated, uncopied.
    QImage out = paintable(ow == pw && oh == ph
                               ? std::move(image)
                               : image.scaled(ow, oh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    image = QImage();
    if (out.isNull())
        return std::nullopt;
    out.setColorSpace(QColorSpace::SRgb);
    if (boxes.isEmpty())
        return out;

    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on the coordinates are the source's points, origin top-left.
    const double p = k * scale;
    painter.scale(p, p);
    const double s = std::max(1.0, 1.4 / p); // every line at least 1.4 output pixels and one point
    const double widthPts = pw / scale;
    const double heightPts = ph / scale;
    for (const Box& box : boxes) {
        painter.setPen(QPen(Theme::accentNS(), 2.5 * s));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.rect.adjusted(-2 * s, -2 * s, 2 * s, 2 * s), 4 * s, 4 * s);
        if (box.number > 0) {
            // The badge sits on the box's top-left corner, held wholly inside the picture.
            const double cx = std::min(std::max(box.rect.left(), 1 + 12 * s), widthPts - 12 * s - 1);
            const double cy = std::min(std::max(box.rect.top(), 1 + 12 * s), heightPts - 12 * s - 1);
            drawBadge(painter, box.number, QPointF(cx, cy), s);
        }
    }
    painter.end();
    return out;
}

std::optional<SizedImage> thumbnail(const QRectF& rect, const Shot& shot) {
    const auto cut = shot.crop(rect, 24);
    const auto p = pixelsPerPoint(shot);
    if (!cut || !p)
        return std::nullopt;
    const auto image = annotate(cut->image, *p, {Box{0, cut->box}}, 240);
    if (!image)
        return std::nullopt;
    return SizedImage{*image, QSize(image->width() / 2, image->height() / 2)};
}

// ---- The prompt

PreparedPrompt prepare(FeedbackStore& store) {
    const QList<FeedbackComment> comments = store.comments();
    if (comments.isEmpty())
        throw Failure(QStringLiteral("There are no comments yet."));
    const QUrl folderURL = store.ensureFolder();
    const QString folder = folderURL.toLocalFile();
    const auto screenPath = [&](int n) { return folder + QStringLiteral("/screen-%1.png").arg(n); };
    const auto cropPath = [&](int n) { return folder + QStringLiteral("/%1.png").arg(n); };

    // Every comment decodes and encodes pictures of about the same sizes: their buffers are
    // kept from one comment to the next, and given back when this prepare ends.
    const SenderPng::BufferReuse reuse;

    // Each comment's pictures are independent of the others': draw and encode them side
    // by side, as many at once as there are cores and the memory budget allows, and go on
    // only once every file is written.
    picturePool().setMaxThreadCount(pictureWorkers(comments));
    Budget budget;
    std::vector<std::future<Pictures>> work;
    work.reserve(size_t(comments.size()));
    for (int i = 0; i < comments.size(); ++i) {
        auto task = std::make_shared<std::packaged_task<Pictures()>>(
            [comment = comments[i], n = i + 1, screen = screenPath(i + 1), crop = cropPath(i + 1), &budget] {
                return pictureStep(comment, n, screen, crop, budget);
            });
        work.push_back(task->get_future());
        picturePool().start([task] { (*task)(); });
    }
    for (auto& f : work)
        f.wait();
    std::vector<Pictures> made;
    for (auto& f : work)
        made.push_back(f.get()); // the first failure in comment order ends the prepare

    const int count = int(comments.size());
    QStringList lines;
    lines << QStringLiteral("Design feedback: %1 comment%2 marked on screen with Snagwise.")
                 .arg(count)
                 .arg(count == 1 ? QString() : QStringLiteral("s"));
    lines << kParagraph;
    PreparedPrompt result;
    for (int i = 0; i < count; ++i) {
        const FeedbackComment& c = comments[i];
        const int n = i + 1;
        lines << QString();
        lines << QString::number(n) + QStringLiteral(". ") +
                     c.text.split(QLatin1Char('\n')).join(QStringLiteral("\n   "));
        if (made[size_t(i)].crop) {
            const QString time = QLocale::c().toString(c.createdAt.toLocalTime(), QStringLiteral("HH:mm"));
            lines << QStringLiteral("   Crop: ") + cropPath(n);
            lines << QStringLiteral("   Full screen: ") + screenPath(n) + QStringLiteral(" (") + time +
                         QStringLiteral(")");
            result.crops.append(QUrl::fromLocalFile(cropPath(n)));
            if (made[size_t(i)].screen)
                result.screens.append(QUrl::fromLocalFile(screenPath(n)));
        } else if (const std::optional<QString> reason = shotFailure(c)) {
            lines << QStringLiteral("   (No picture: it could not be saved: ") + *reason +
                         QStringLiteral(".)");
        } else {
            lines << QStringLiteral("   (No picture: Screen Recording was off.)");
        }
        if (c.appName) {
            QString app = QStringLiteral("   App: ") + oneLine(*c.appName);
            if (c.windowTitle)
                app += QStringLiteral(", window \"") + oneLine(*c.windowTitle) + QLatin1Char('"');
            lines << app;
        }
        if (c.url)
            lines << QStringLiteral("   Page: ") + oneLine(*c.url);
        if (c.element)
            lines << QStringLiteral("   Under the box: ") + oneLine(*c.element);
        lines << boxLine(c);
    }
    const QString note = store.overallNote().trimmed();
    if (!note.isEmpty())
        lines << QString() << QStringLiteral("## Overall") << note;

    result.prompt = lines.join(QLatin1Char('\n'));
    result.folder = folderURL;
    writeAtomically(folder + QStringLiteral("/prompt.md"), result.prompt.toUtf8());
    store.setFolderUsed(true);
    return result;
}

} // namespace Sender
