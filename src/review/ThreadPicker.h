#pragma once
#include "controls/Binding.h"
#include "controls/SegmentedControl.h"
#include "delivery/ThreadStore.h"
#include "review/PanelModel.h"
#include "review/ThreadList.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

class NewThreadRow;
class Prefs;
class ProjectPicker;
class QLabel;
class QLineEdit;
class QStackedLayout;
class SWButton;
class SWSpinner;
class SWSwitch;

// ---------------------------------------------------------------------------------------
// The agent tabs: one segment per app on a soft track, the selected one on a white
// segment. A change of selection slides the white segment across (0.15 s, eased out)
// unless the system asks to reduce motion.
class AppTabs : public SegmentedControl {
    Q_OBJECT
public:
    static constexpr qreal labelPadX = 8; // either side of the widest name at the natural width
    static constexpr qreal labelPadY = 4;
    static constexpr qreal fontSize = 11.5;
    static constexpr double animation = 0.15;
    static QFont font(bool selected) { return titleFont(fontSize, selected); }
    static Look tabsLook();

    AppTabs(QList<AppID> apps, Binding<AppID> selection, QWidget* parent = nullptr);

    const QList<AppID>& apps() const { return apps_; }
    void setApps(const QList<AppID>& apps);
    AppID selection() const { return selection_(); }
    // Call when the bound value changed elsewhere: the segments follow, animated.
    void refresh();
    int segmentCount() const override { return int(apps_.size()); }
    // The app the white segment rests on (or moves to).
    int selectedIndex() const override { return int(apps_.indexOf(shown_)); }

    QSize sizeHint() const override;

protected:
    void choose(int index) override;
    void paintLabel(QPainter& p, int index, const QRectF& rect, qreal on) const override;

private:
    QList<AppID> apps_;
    Binding<AppID> selection_;
    AppID shown_;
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
