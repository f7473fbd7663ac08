#pragma once
#include "session/FloatingPanel.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

// What the comment card shows and does.
class CardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    CardModel(int number, QStringList crumb, QString place, bool editing, QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int number() const { return number_; }
    const QStringList& crumb() const { return crumb_; }
    const QString& place() const { return place_; }
    bool editing() const { return editing_; }

    std::function<void(const QString&)> onSave;
    std::function<void()> onCancel;

    // The card's actions.
    void save();
    void remove();
    void cancel();

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QString text_;
    int number_;
    QStringList crumb_;
    QString place_;
    bool editing_;
};

// The multi-line comment field: Return submits, Shift-Return adds a line, Escape cancels.
class CommentTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    CommentTextView(QString text, QString placeholder, std::function<void()> onSubmit,
                    std::function<void()> onCancel, QWidget* parent = nullptr);

    // Takes a new text from its owner (only when it differs, so the caret stays put).
    void updateText(const QString& text);
    QLabel* hint() const { return hint_; }

    std::function<void(const QString&)> onTextChanged;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onSubmit_;
    std::function<void()> onCancel_;
    QLabel* hint_;
};

// One run of text in one font and colour, for single-line labels made of parts.
struct TextRun {
    QString text;
    QFont font;
    QColor color;
};

// The breadcrumb of the card's header: "Your comment" without one, else the element
// first and the ancestors after "  ›  ".
QList<TextRun> breadcrumbRuns(const QStringList& crumb);

// The comment card's content, 340 points wide.
class CommentCardView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 340;
    explicit CommentCardView(CardModel* model, QWidget* parent = nullptr);
    // Always 340 wide; as high as the content needs at that width.
    QSize sizeHint() const override;

    CardModel* model() const { return model_; }
    CommentTextView* textView() const { return textView_; }
    QWidget* deleteButton() const { return deleteButton_; }
    QWidget* saveButton() const { return saveButton_; }
    QWidget* placeLine() const { return placeLine_; }

private:
    QPointer<CardModel> model_;
    CommentTextView* textView_ = nullptr;
    QWidget* deleteButton_ = nullptr;
    QWidget* saveButton_ = nullptr;
    QWidget* placeLine_ = nullptr;
};

// Opens the comment card beside a marked rectangle and closes it.
class CardController {
public:
    static constexpr int level = 28;
    static constexpr double radius = 14;
    static constexpr double gap = 14;
    static constexpr double margin = 10;
    static constexpr double openDuration = 0.65;
    static constexpr double closeDuration = 0.45;

    struct Placement {
        QRectF frame; // bottom-left screen coordinates
        bool top;     // the card grows from its top edge
    };

    CardController() = default;
    ~CardController();
    CardController(const CardController&) = delete;
    CardController& operator=(const CardController&) = delete;

    void open(CardModel* model, const QRectF& near);
    void close();
    // Lets the kept window go (the session ended): now when it is hidden, else once the
    // card hiding now is out.
    void release();

    // The card's frame beside `near` (global top-left points) on the screen under it.
    static Placement place(QSizeF size, const QRectF& near);
    // The same choice within a given area (global top-left points, margin already taken).
    static Placement placeIn(QSizeF size, const QRectF& near, const QRectF& area);

    FloatingPanel* panel() const { return panel_; }
    CardModel* model() const { return model_; }
    CommentCardView* view() const { return view_; }
    Motion::Anchor anchor() const { return anchor_; }
    // The window of the last card, hidden, that the next one opens in.
    FloatingPanel* keptWindow() const { return kept_->window; }

private:
    // A card's window is kept for the next comment once it has finished hiding: building,
    // mapping and destroying one per comment cost milliseconds and a burst of X traffic.
    // A card that opens while the last still hides gets a window of its own. The hide's
    // completion may come after this controller is gone, so it holds only a weak share.
    struct Kept {
        QPointer<FloatingPanel> window;
        quint64 generation = 0; // a window hiding since before release() is not kept
    };
    static void keep(const std::shared_ptr<Kept>& kept, FloatingPanel* panel, quint64 generation);

    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
    QPointer<FloatingPanel> panel_;
    QPointer<CardModel> model_;
    QPointer<CommentCardView> view_;
    Motion::Anchor anchor_ = Motion::Anchor::top;
};
