#pragma once
#include "controls/Binding.h"
#include "controls/SegmentedControl.h"
#include "core/Agents.h"
#include "core/Text.h"
#include "review/PanelModel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QLineEdit;
class QPainter;
class QScrollArea;
class QShortcut;

// The views of a new thread: the row above the thread list that offers one (and, once a
// project is chosen, shows it with an optional title), and the project picker that takes
// the list's place while the user picks where the thread starts. All choices live in the
// panel model; these views only read it and call its operations.

// ---- Decisions ---------------------------------------------------------------------------

// Whether the picked row offers a title: Kestrel Code always, Claude Code only when the new
// thread opens in a terminal, Codex never.
bool showsTitleField(AppID tab, const NewDraft& draft);
// The picked face shows once the new-thread marker is selected and the draft has a project.
bool showsPickedRow(bool isNew, const NewDraft& draft);
// The resting row's trailing text: the draft's project name, or "pick a project".
QString restingDetail(const NewDraft& draft);
// The resting row's help text ("Start a new session (Ctrl N)" on Claude Code).
QString restingHelp(AppID tab);
// "RECENT PROJECTS" on Kestrel Code, "RECENT FOLDERS" on the others.
QString projectListHeading(AppID tab);
// What an empty project list says: "None yet." with no search text at all, else "No match.".
QString emptyProjectsText(const QString& query);
// The "Open in" choice is offered on the Claude Code tab when the desktop app is found.
bool showsOpenIn(AppID tab, bool claudeAppFound);

// ---- MiniSegmented -----------------------------------------------------------------------

// A small segmented choice: equal text segments on a soft track, the chosen one on a white
// thumb. A change is not animated.
class MiniSegmentedBase : public SegmentedControl {
    Q_OBJECT
public:
    static constexpr qreal labelPadY = 3;
    static constexpr qreal labelPadX = 8; // natural width only; segments share the width given
    static constexpr qreal fontSize = 11;
    static QFont font(bool selected) { return titleFont(fontSize, selected); }
    static Look miniLook();

    QStringList titles() const { return titles_; }
    int segmentCount() const override { return int(titles_.size()); }

    QSize sizeHint() const override { return equalSizeHint(titles_, font(true), labelPadX, labelPadY); }

protected:
    MiniSegmentedBase(QStringList titles, QWidget* parent)
        : SegmentedControl(miniLook(), false, parent), titles_(std::move(titles)) {}
    void paintLabel(QPainter& p, int index, const QRectF& rect, qreal on) const override {
        paintCentredTitle(p, rect, titles_[index], fontSize, on);
    }

private:
    QStringList titles_;
};

template <class T> class MiniSegmented : public MiniSegmentedBase {
public:
    using Item = std::pair<QString, T>; // title, value

    MiniSegmented(QList<Item> items, Binding<T> selection, QWidget* parent = nullptr)
        : MiniSegmentedBase(titlesOf(items), parent), items_(std::move(items)),
          selection_(std::move(selection)) {}

    int selectedIndex() const override {
        const T current = selection_();
        for (int i = 0; i < items_.size(); ++i)
            if (items_[i].second == current)
                return i;
        return -1;
    }

protected:
    void choose(int index) override { selection_.write(items_[index].second); }

private:
    static QStringList titlesOf(const QList<Item>& items) {
        QStringList out;
        for (const Item& item : items)
            out.push_back(item.first);
        return out;
    }
    QList<Item> items_;
    Binding<T> selection_;
};

// ---- PickRow -----------------------------------------------------------------------------

// One choice of the project picker: a symbol, a title and a secondary detail at the end
// (cut at its head, so the end of a path stays visible), on a soft background while the
// pointer is over it or while it is the current choice.
class PickRow : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString icon;
        QString title;
        std::optional<QString> detail;
        bool current = false;
        bool accent = false;
    };
    static constexpr qreal outerPadX = 8;
    static constexpr qreal padX = 8;
    static constexpr qreal padY = 6;
    static constexpr qreal spacing = 9;
    static constexpr qreal iconFrame = 16;
    static constexpr qreal minGap = 8;
    // Title to detail at the least: the spacing on both sides of the flexible space.
    static constexpr qreal gap = spacing + minGap + spacing;
    static constexpr qreal radius = 8;

    PickRow(const QString& icon, const QString& title, const std::optional<QString>& detail, bool current,
            bool accent, std::function<void()> action, QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    const Look& look() const { return look_; }

    // The row's height, and its natural width for a look.
    static qreal height();
    static qreal naturalWidth(const Look& look);
    // The rounded rectangle that takes clicks, inside a row filling `bounds`.
    static QRectF hitRect(const QRectF& bounds);
    // Draws a row filling `bounds` (the project list paints its rows this way).
    static void paint(QPainter& painter, const QRectF& bounds, const Look& look, bool hovering);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

private:
    void setHovering(bool on);

    Look look_;
    std::function<void()> action_;
    bool hovering_ = false;
};

// ---- NewThreadRow ------------------------------------------------------------------------

// The row above the thread list. Resting, it offers a new thread (a click or Ctrl+N calls
// startNew()); once the new-thread marker is selected with a project it shows the project on
// the accent colour, a "Change" button and, where the app takes one, the title field. It
// follows the model itself; Ctrl+N works only while the row is on screen.
class NewThreadRow : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal outerPadX = 8;
    static constexpr qreal outerPadBottom = 2;

    explicit NewThreadRow(PanelModel& model, QWidget* parent = nullptr); // follows the model itself

    bool picked() const { return picked_; }
    bool hovering() const { return hovering_; }
    // The title field; shown only on the picked face where the app takes a title.
    QLineEdit* titleField() const { return titleField_; }
    // The resting row's rounded rectangle, and the "Change" button of the picked face.
    QRectF restingRect() const;
    QRectF changeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

private:
    void refresh();
    void paintResting(QPainter& p);
    void paintPicked(QPainter& p);
    bool showsTitle() const;
    QRectF pickedRect() const;
    QRectF fieldRect() const;
    qreal pickedLineHeight() const;
    void layoutField();

    PanelModel& model_;
    QLineEdit* titleField_;
    QShortcut* newShortcut_;
    bool picked_ = false;
    bool hovering_ = false;
};
