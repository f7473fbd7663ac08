#pragma once
#include "controls/KitButton.h"
#include "core/Model.h"
#include "platform/Scheduler.h"
#include "review/PanelModel.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class NumberBadge;
class QShortcut;

namespace review {

// The comment's small picture: scaled to fill and cropped, or a plain field when there is none.
// A click on it reopens the comment card.
class CommentThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 44;
    static constexpr qreal kRadius = 7;

    CommentThumbnail(std::function<void()> onClick, QWidget* parent = nullptr);
    void setImage(const std::optional<SizedImage>& image);

    // The part of an image of `size` that fills a frame of `frame` with the aspect kept.
    static QRectF cropFor(const QSizeF& size, const QSizeF& frame);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClick_;
    QImage image_;
    bool pressed_ = false;
};

// A plain text field that grows with its text from one line to `maxLines`, then scrolls.
class GrowingTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5;

    // The comment field grows to five lines; the panel's overall note to three.
    explicit GrowingTextField(const QString& placeholder, QWidget* parent = nullptr,
                              int maxLines = kMaxLines);

    // Takes a new text from outside, only when it differs (so the caret stays where it is).
    void takeText(const QString& text);
    // The wrapped lines the text takes at the current width (at least one).
    int lineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void heightChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    // The height of the first `lines` wrapped lines, and the total line count.
    std::pair<qreal, int> measure(int lines) const;

    int maxLines_;
    int height_ = 0;
};

// One line of text cut in the middle when it does not fit. Its height is one line even when empty.
class MiddleElidedLabel : public QWidget {
    Q_OBJECT
public:
    MiddleElidedLabel(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // What shows at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor colour_;
};

// A borderless symbol button (the row's trash) that can be present but unseen: unseen it takes
// its room, draws nothing and takes no clicks.
class SymbolButton : public KitButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, qreal pointSize, const QColor& colour, QWidget* parent = nullptr);
    void setSeen(bool seen);
    bool seen() const { return seen_; }

protected:
    ButtonLook lookFor(State state) const override;
    bool hitButton(const QPoint& pos) const override { return seen_ && KitButton::hitButton(pos); }

private:
    qreal pointSize_;
    QColor colour_;
    bool seen_ = true;
};

} // namespace review

// One comment of the review panel's list: its picture (a click reopens the card), its number,
// its text edited in place in the store, where it was made, and a delete button that shows
// while the pointer is over the row.
class CommentRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kSpacing = 9;
    static constexpr int kColumnSpacing = 3;
    static constexpr qreal kHoverRadius = 10;
    static constexpr int kBadgeSize = 18;
    static constexpr qreal kTextSize = 12;
    static constexpr qreal kMetaSize = 10.5;

    // Bound to one comment of the store by id: the text field writes through
    // store.update(id, text) on every edit; refresh() re-reads the comment (text set only when
    // it differs, so the caret and focus stay). The row also follows the store by itself.
    CommentRow(FeedbackStore& store, const QUuid& id, int number, std::function<void()> onEdit,
               std::function<void()> onDelete, QWidget* parent = nullptr);

    QUuid id() const { return id_; }
    int number() const { return number_; }
    void setNumber(int number);
    void refresh();
    bool hovering() const { return hovering_; }

    // The element's head (up to " › in ") and the page address, else the app's name, joined
    // with " · "; empty with neither.
    static QString meta(const FeedbackComment& comment);
    // How the text field shows that it takes typing: a quiet outline while the pointer is over
    // the row, the accent ring while it has the keyboard (the caret blinks inside it), nothing
    // at rest.
    static std::optional<QColor> fieldOutline(bool hovering, bool focused);
    // The outline as the row draws it now.
    std::optional<QColor> fieldOutlineNow() const;

    review::CommentThumbnail* thumbnail() const { return thumbnail_; }
    NumberBadge* badge() const { return badge_; }
    review::GrowingTextField* textField() const { return field_; }
    review::MiddleElidedLabel* metaLine() const { return meta_; }
    review::SymbolButton* deleteButton() const { return trash_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool on);

    FeedbackStore& store_;
    QUuid id_;
    int number_;
    std::function<void()> onEdit_;
    std::function<void()> onDelete_;
    bool hovering_ = false;
    review::CommentThumbnail* thumbnail_;
    NumberBadge* badge_;
    review::GrowingTextField* field_;
    review::MiddleElidedLabel* meta_;
    review::SymbolButton* trash_;
};
