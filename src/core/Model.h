#pragma once
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// An image with the size in points it is shown at (its pixels may be denser).
struct SizedImage {
    QImage image;
    QSize pointSize;
};

// A picture of one whole display at its pixel resolution, with the display's bounds in
// global points. Pixel width over bounds width is the display's scale.
struct Shot {
    QImage image;
    QRectF bounds;

    struct Cut {
        QImage image;
        QRectF box; // points, relative to the cut's top-left corner
    };
    // The part around `box` (global points) grown by `margin` points and held to the
    // display; none when that lies off the display.
    std::optional<Cut> crop(const QRectF& box, double margin) const;
    // The same part without copying: its image reads the shot's pixels and is valid only
    // while the shot's image lives unchanged.
    std::optional<Cut> cropView(const QRectF& box, double margin) const;

private:
    std::optional<Cut> cut(const QRectF& box, double margin, bool copy) const;
};

// One comment of the current batch.
struct FeedbackComment {
    QUuid id = QUuid::createUuid();
    QString text;                // trimmed when saved; never empty in the store
    QRectF rect;                 // global points, origin top-left of the main display
    std::optional<QUrl> shotURL; // the raw screenshot in the batch folder
    QRectF shotBounds;           // the captured display's bounds; zero without a screenshot
    std::optional<SizedImage> thumbnail;
    std::optional<QString> element; // what was under the mark
    std::optional<QString> url;     // page address of a web element
    std::optional<QString> appName; // application owning the window under the mark
    std::optional<QString> windowTitle;
    std::optional<qint32> pid;
    QDateTime createdAt;
    // Why the screenshot could not be saved (the system's reason), when it could not.
    std::optional<QString> shotError;
};
Q_DECLARE_METATYPE(FeedbackComment)

// The current batch of comments, its overall note and its feedback folder. Main thread only.
class FeedbackStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<FeedbackComment> comments READ comments WRITE setComments NOTIFY commentsChanged)
    Q_PROPERTY(QString overallNote READ overallNote WRITE setOverallNote NOTIFY overallNoteChanged)

public:
    // A batch taken out of the store, to be put back or discarded by whoever took it.
    struct Cleared {
        QList<FeedbackComment> comments;
        QString note;
        std::optional<QUrl> folder;
        bool folderUsed = false;
    };

    explicit FeedbackStore(QObject* parent = nullptr);

    const QList<FeedbackComment>& comments() const { return comments_; }
    void setComments(const QList<FeedbackComment>& comments);
    void append(const FeedbackComment& comment);
    const QString& overallNote() const { return overallNote_; }
    void setOverallNote(const QString& note);

    const std::optional<QUrl>& folder() const { return folder_; }
    // True once a prompt was prepared from this batch; a used folder is never deleted here.
    bool folderUsed() const { return folderUsed_; }
    void setFolderUsed(bool used) { folderUsed_ = used; }

    // The batch folder, created on first need. Throws SystemError.
    QUrl ensureFolder();
    // A fresh "shot-XXXXXXXX.png" in the batch folder; nothing is written. Throws SystemError.
    QUrl newShotURL();
    void update(const QUuid& id, const QString& text);
    // The comment's screenshot could not be saved: it keeps its text and says why it has
    // no picture; its thumbnail goes, as no picture goes out with it.
    void setShotError(const QUuid& id, const QString& reason);
    // Removes the comment and deletes its raw screenshot.
    void remove(const QUuid& id);
    Cleared takeAll();
    void restore(const Cleared& cleared);
    // Deletes the files of a taken batch that will not come back (nothing when it was used).
    static void discard(const Cleared& cleared);
    // Empties the store; deletes the folder unless keepFiles or it was used.
    void clear(bool keepFiles);

Q_SIGNALS:
    void commentsChanged();
    void overallNoteChanged();

private:
    QList<FeedbackComment> comments_;
    QString overallNote_;
    std::optional<QUrl> folder_;
    bool folderUsed_ = false;
};

// What the card and the review list show for a comment whose screenshot could not be saved.
QString shotErrorText(const QString& reason);

namespace Sender {
// The feedback root "~/.snagwise" as a file URL. Not created here.
QUrl root();
// Creates the feedback root for its owner only, or takes away what others may do in an
// existing one. Run at start; failures are left to the writers that need the folder.
void secureRoot();
} // namespace Sender
