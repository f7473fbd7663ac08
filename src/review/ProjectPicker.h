#pragma once
#include "review/NewThread.h"

class QLineEdit;
class QScrollArea;
class QShortcut;

// ---- ProjectPicker -----------------------------------------------------------------------

class ProjectList;

// Takes the thread list's place while the user picks the project of a new thread: Back
// (and Escape), the "Open in" choice for Claude Code, the recent projects or folders, and
// "Choose folder…". It fills the height its parent gives it; the list scrolls.
class ProjectPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal padX = 14;
    static constexpr qreal openInWidth = 170;

    explicit ProjectPicker(PanelModel& model, QWidget* parent = nullptr);
    void setProjects(const QList<PickProject>& projects); // already filtered by the search text

    const QList<PickProject>& projects() const;
    // The "Open in" control, or null while it is not offered.
    QWidget* openIn() const;
    QRectF backRect() const;
    QScrollArea* scrollArea() const { return scroll_; }
    ProjectList* list() const { return list_; }
    // Back: the thread list comes back with an empty search.
    void back();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void layoutChildren();
    qreal headerHeight() const;
    qreal openInHeight() const;
    qreal headingHeight() const;
    qreal topHeight() const;

    PanelModel& model_;
    MiniSegmented<ClaudeOpenIn>* openIn_;
    QScrollArea* scroll_;
    ProjectList* list_;
    QShortcut* escape_;
    bool openInShown_ = false;
};

// The scrolling content of the picker: the empty text or one painted row per project (only
// the rows in view are drawn), the rule, and "Choose folder…".
class ProjectList : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal spacing = 1;
    static constexpr qreal padBottom = 6;

    explicit ProjectList(PanelModel& model, QWidget* parent = nullptr);
    void setProjects(const QList<PickProject>& projects);
    const QList<PickProject>& projects() const { return projects_; }
    // Row `index`'s rectangle in this widget.
    QRectF rowRect(int index) const;
    // The row under `pos`, or -1.
    int rowAt(QPointF pos) const;
    int hovered() const { return hovered_; }
    bool isCurrent(int index) const;
    PickRow* chooseFolder() const { return chooseFolder_; }
    // The empty text shown now, or empty while there are projects.
    QString emptyText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

private:
    qreal listTop() const;
    qreal emptyHeight() const;
    qreal ruleTop() const;
    void layoutChildren();

    PanelModel& model_;
    QList<PickProject> projects_;
    QString home_;
    PickRow* chooseFolder_;
    int hovered_ = -1;
};
