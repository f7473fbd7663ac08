#pragma once
#include "controls/Binding.h"
#include "controls/ItemPress.h"
#include "controls/Tween.h"
#include "delivery/ThreadStore.h"
#include "review/PanelModel.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class NewThreadRow;
class Prefs;
class ProjectPicker;
class QLabel;
class QLineEdit;
class QPainter;
class QStackedLayout;
class SWButton;
class SWSpinner;
class SWSwitch;

// ---------------------------------------------------------------------------------------
// One listed thread: how it is measured and painted, and its short age. The list paints
// its rows itself (see ThreadList), so a row is a set of plain functions, not a widget.
struct ThreadRow {
    // The short age of `date` at `now`: "now" under a minute (and for a date in the
    // future or no date at all), then whole minutes "m", hours "h", days "d" and 30-day
    // months "mo", each rounded toward zero.
    static QString ago(const QDateTime& date, const QDateTime& now);

    static constexpr qreal outerPadX = 8; // around the row, outside its background
    static constexpr qreal padX = 8, padY = 6;
    static constexpr qreal spacing = 8;
    static constexpr qreal dotSide = 6;
    static constexpr qreal radius = 8;
    static constexpr qreal minGap = 4; // the flexible space before the badge and the age
    static constexpr qreal badgePadX = 5, badgePadY = 1;
    static inline const QString separator = QStringLiteral("  ·  ");

    // The colours of one row in one state.
    struct Tones {
        QColor dot, title, subtitle, badgeText, badgeFill, age, background;
    };
    static Tones tones(bool running, bool selected);
    static QFont titleFont();
    static QFont subtitleFont();
    static QFont badgeFont();
    static QFont ageFont();
    // Every row has the same height: the padding around its tallest line.
    static qreal height();
    // Paints the row into `rect` (its whole band, outer padding included).
    static void paint(QPainter& p, const QRectF& rect, const AgentThread& thread, bool selected,
                      const QDateTime& now);
    // The part of the band that takes clicks and carries the background.
    static QRectF bodyRect(const QRectF& band);
};

// ---------------------------------------------------------------------------------------
// The grouped thread list: day headings and thread rows in one scrolling view that lays
// out every item's position but paints only the items in view, so thousands of threads
// cost no more than the dozen on screen. A click on a row reports its thread's id.
class ThreadList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qreal itemSpacing = 1;
    static constexpr qreal bottomPadding = 6;
    static constexpr qreal headingPadX = 14, headingTop = 8, headingBottom = 3;
    static constexpr qreal headingTracking = 0.4;
    static QFont headingFont();
    static qreal headingHeight();

    explicit ThreadList(QWidget* parent = nullptr);

    std::function<void(const QString& id)> onSelect = [](const QString&) {};

    // Replaces the content and lays it out again; the scroll position stays where it can.
    void setGroups(QList<ThreadStore::Group> groups);
    void setSelected(const std::optional<QString>& id);
    // Back to the top (a fresh list for another tab).
    void scrollToTop();

    struct Item {
        qreal top = 0;
        qreal height = 0;
        int group = 0;
        int thread = -1; // -1 for the group's heading
    };
    const QList<ThreadStore::Group>& groups() const { return groups_; }
    const std::vector<Item>& items() const { return items_; }
    int rowCount() const { return rows_; }
    // Everything laid out, bottom padding included.
    qreal contentHeight() const { return contentHeight_; }
    int scrollOffset() const;
    // The index range of items that meet the viewport at the current scroll position.
    std::pair<int, int> visibleItems() const;
    // The thread under a point of the viewport, or none (headings, gaps, padding).
    const AgentThread* threadAt(const QPoint& viewportPos) const;
    // Where the row of a thread lies in viewport coordinates (its clickable body).
    std::optional<QRectF> rowRect(const QString& id) const;
    // How many items the last paint drew.
    int paintedItems() const { return painted_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void relayout();
    void updateScrollRange();
    int itemAt(qreal contentY) const;

    QList<ThreadStore::Group> groups_;
    std::vector<Item> items_;
    int rows_ = 0;
    qreal contentHeight_ = 0;
    std::optional<QString> selected_;
    std::optional<QString> pressed_;
    int painted_ = 0;
};

// ---------------------------------------------------------------------------------------
// The agent tabs: one segment per app on a soft track, the selected one on a white
// segment. A change of selection slides the white segment across (0.15 s, eased out)
// unless the system asks to reduce motion.
class AppTabs : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal trackPadding = 2, gap = 2;
    static constexpr qreal labelPadY = 4;
    static constexpr qreal trackRadius = 8, segmentRadius = 6;
    static constexpr qreal fontSize = 11.5;
    static constexpr double animation = 0.15;
    static QFont font(bool selected);

    AppTabs(QList<AppID> apps, Binding<AppID> selection, QWidget* parent = nullptr);

    const QList<AppID>& apps() const { return apps_; }
    void setApps(const QList<AppID>& apps);
    AppID selection() const { return selection_(); }
    // Call when the bound value changed elsewhere: the segments follow, animated.
    void refresh();
    // The segments at the current size, left to right: equal shares of the track.
    QList<QRectF> segmentRects() const;
    // Where the white segment is drawn now (mid-slide included); empty when none.
    QRectF thumbRect() const;
    bool animating() const { return slide_.running(); }
    void clickSegment(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    int indexOf(AppID app) const;

    ItemPress press_;

    QList<AppID> apps_;
    Binding<AppID> selection_;
    AppID shown_;   // the app the white segment rests on (or moves to)
    int from_ = -1; // where the slide started
    Tween slide_;
};

// ---------------------------------------------------------------------------------------
// The "thread picker" section of the review panel: the "Send to" row, the app tabs, the
// search field and the list region, a fixed 292 points tall, holding the error text, the
// new-thread row and the grouped threads, or the project picker while a project for a new
// thread is being chosen. It keeps no state of its own beyond what the model and the
// stores hold; it follows their change signals and writes back through the model.
class ThreadPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int listHeight = 292;

    ThreadPickerView(PanelModel& model, ThreadStore& threads, Prefs& prefs, QWidget* parent = nullptr);

    // "Search projects" while picking, otherwise "Search threads and projects".
    static QString searchPrompt(bool picking);
    // A tab change reloads unless the store lists threads for the tab and has no error.
    static bool reloadsOnTabChange(const ThreadStore& threads, AppID tab);
    // "Show settled" on Kestrel Code, "Show archived" on the others.
    static QString settledLabel(AppID tab);

    // The parts, for the panel and for tests.
    QWidget* listRegion() const { return region_; }
    AppTabs* tabs() const { return tabs_; }
    QWidget* tabsRow() const { return tabsRow_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* settledSwitchLabel() const { return switchLabel_; }
    SWSwitch* settledSwitch() const { return switch_; }
    SWButton* reloadButton() const { return reload_; }
    SWSpinner* spinner() const { return spinner_; }
    ThreadList* list() const { return list_; }
    NewThreadRow* newThreadRow() const { return newRow_; }
    ProjectPicker* projectPicker() const { return picker_; }

private:
    void tabChanged();
    void syncTopRow();
    void syncTabs();
    void syncSearch();
    void syncRegion();
    void syncError();
    void syncList();
    void syncProjects();

    PanelModel& model_;
    ThreadStore& threads_;
    Prefs& prefs_;
    AppID shownTab_;
    bool switchingTab_ = false;

    SWSpinner* spinner_ = nullptr;
    SWSwitch* switch_ = nullptr;
    QLabel* switchLabel_ = nullptr;
    SWButton* reload_ = nullptr;
    QWidget* tabsRow_ = nullptr;
    AppTabs* tabs_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* region_ = nullptr;
    QStackedLayout* regionStack_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLabel* error_ = nullptr;
    NewThreadRow* newRow_ = nullptr;
    ThreadList* list_ = nullptr;
    ProjectPicker* picker_ = nullptr;
};
