#include "core/Sender.h"

#include "style/Theme.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <QThreadPool>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <future>
#include <mutex>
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
    return pool;
}

// "shot-1234ABCD.png" is written as "shot-1234ABCD.tmp.png" first.
QString temporaryPath(const QString& path) {
    const QFileInfo info(path);
    const QString base = info.suffix().isEmpty() ? path : path.left(path.size() - info.suffix().size() - 1);
    return base + QStringLiteral(".tmp.png");
}

void finishSave(const QString& path, const QString& temp, bool written) {
    std::lock_guard guard(pendingMutex());
    const PendingSave state = pending().take(path);
    if (state.forgotten) {
        QFile::remove(temp);
        if (state.folderGone)
            QDir().rmdir(QFileInfo(path).path()); // only once it is empty: the last write out removes it
        return;
    }
    if (written)
        std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData());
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

// Draws and writes comment n's full screen and crop. Throws Sender::Failure.
Pictures pictureStep(const FeedbackComment& comment, int n, const QString& screenPath, const QString& cropPath) {
    Pictures made;
    const auto shot = loadShot(comment);
    if (!shot)
        return made;
    const auto p = pixelsPerPoint(*shot);
    if (!p)
        return made;
    const QRectF local = comment.rect.translated(-shot->bounds.left(), -shot->bounds.top());
    if (const auto screen = annotate(shot->image, *p, {Box{n, local}}, 2400)) {
        write(*screen, QUrl::fromLocalFile(screenPath));
        made.screen = true;
    }
    if (const auto cut = shot->crop(comment.rect, 64)) {
        if (const auto crop = annotate(cut->image, *p, {Box{n, cut->box}}, 1600)) {
            write(*crop, QUrl::fromLocalFile(cropPath));
            made.crop = true;
        }
    }
    return made;
}

// ---- Prompt text

// Fields other programs supply are one line each: a line break or other control
// character in them must not start a line of its own in the prompt.
QString oneLine(QString text) {
    for (QChar& ch : text) {
        const auto cat = ch.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            ch = QLatin1Char(' ');
    }
    return text;
}

QString boxLine(const FeedbackComment& c) {
    const QRectF r = c.rect.translated(-c.shotBounds.left(), -c.shotBounds.top()).normalized();
    const qint64 x0 = qint64(std::floor(r.left()));
    const qint64 y0 = qint64(std::floor(r.top()));
    const qint64 x1 = qint64(std::ceil(r.right()));
    const qint64 y1 = qint64(std::ceil(r.bottom()));
    return QStringLiteral("   Box on screen: x %1, y %2, %3\u00d7%4 pt").arg(x0).arg(y0).arg(x1 - x0).arg(y1 - y0);
}

} // namespace

void writeAtomically(const QString& path, const QByteArray& data) {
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
    ::fchmod(fd, 0644);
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

void save(const QImage& image, const QUrl& file) {
    const QString path = file.toLocalFile();
    {
        std::lock_guard guard(pendingMutex());
        pending().insert(path, PendingSave{});
    }
    savePool().start([image, path] {
        const QString temp = temporaryPath(path);
        bool written = false;
        try {
            write(image, QUrl::fromLocalFile(temp));
            written = true;
        } catch (const Failure&) {
        }
        finishSave(path, temp, written);
    });
}

void forgetPendingSave(const QUrl& file) {
    std::lock_guard guard(pendingMutex());
    auto it = pending().find(file.toLocalFile());
    if (it != pending().end())
        it->forgotten = true;
}

void forgetPendingSaves(const QUrl& folder) {
    const QString prefix = folder.toLocalFile() + QLatin1Char('/');
    std::lock_guard guard(pendingMutex());
    for (auto it = pending().begin(); it != pending().end(); ++it) {
        if (it.key().startsWith(prefix)) {
            it->forgotten = true;
            it->folderGone = true;
        }
    }
}

void waitForSaves() { savePool().waitForDone(); }

void write(const QImage& image, const QUrl& file) {
    const QString path = file.toLocalFile();
    QImageWriter writer(path, "png");
    if (image.isNull() || !writer.write(image))
        throw Failure(QStringLiteral("Can't write ") + path + QStringLiteral("."));
}

std::optional<Shot> loadShot(const FeedbackComment& comment) {
    if (!comment.shotURL)
        return std::nullopt;
    const QString path = comment.shotURL->toLocalFile();
    // A comment saved just before the prompt is prepared may still be being written.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QImageReader reader(path);
        QImage image;
        if (reader.read(&image))
            return Shot{std::move(image), comment.shotBounds};
        sys::clock().pause(0.1);
    }
    return std::nullopt;
}

// ---- Annotation

std::optional<QImage> annotate(const QImage& image, double scale, const QList<Box>& boxes, int maxPixels) {
    if (image.isNull() || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    const int pw = image.width();
    const int ph = image.height();
    const double k = std::min(1.0, double(maxPixels) / std::max(pw, ph));
    const int ow = int(std::lround(pw * k));
    const int oh = int(std::lround(ph * k));
    if (ow <= 0 || oh <= 0)
        return std::nullopt;
    QImage out = (ow == pw && oh == ph ? image : image.scaled(ow, oh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                     .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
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

    // Each comment's pictures are independent of the others': draw and encode them side
    // by side, and go on only once every file is written.
    std::vector<std::future<Pictures>> work;
    work.reserve(size_t(comments.size()));
    for (int i = 0; i < comments.size(); ++i) {
        auto task = std::make_shared<std::packaged_task<Pictures()>>(
            [comment = comments[i], n = i + 1, screen = screenPath(i + 1), crop = cropPath(i + 1)] {
                return pictureStep(comment, n, screen, crop);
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
        lines << QString::number(n) + QStringLiteral(". ") + c.text.split(QLatin1Char('\n')).join(QStringLiteral("\n   "));
        if (made[size_t(i)].crop) {
            const QString time = QLocale::c().toString(c.createdAt.toLocalTime(), QStringLiteral("HH:mm"));
            lines << QStringLiteral("   Crop: ") + cropPath(n);
            lines << QStringLiteral("   Full screen: ") + screenPath(n) + QStringLiteral(" (") + time + QStringLiteral(")");
            result.crops.append(QUrl::fromLocalFile(cropPath(n)));
            if (made[size_t(i)].screen)
                result.screens.append(QUrl::fromLocalFile(screenPath(n)));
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
