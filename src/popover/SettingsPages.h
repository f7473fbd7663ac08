#pragma once
#include "popover/PopoverModel.h"

#include <QWidget>
#include <functional>

class EitherView;
class Prefs;
class SWButton;
class SWRow;
class SWSwitch;

// Whether the two permissions are granted, with a button that asks for each missing one.
class PermissionsPage : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsPage(PopoverModel& model, QWidget* parent = nullptr);

    // A granted permission shows "Allowed"; a missing one an "Allow…" button.
    static EitherView* status(bool granted, std::function<void()> allow);
    SWRow* accessibilityRow() const { return accessibilityRow_; }
    SWRow* screenRecordingRow() const { return screenRecordingRow_; }
    // Whether the row shows "Allowed" (else its "Allow…" button).
    static bool showsAllowed(SWRow* row);
    static SWButton* allowButton(SWRow* row);

private:
    void sync();

    PopoverModel& model_;
    SWRow* accessibilityRow_;
    SWRow* screenRecordingRow_;
};

// Open at login, the feedback folder, updates with the version, the welcome tour and the
// usage-statistics choice.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    GeneralPage(Prefs& prefs, PopoverModel& model, QWidget* parent = nullptr);

    SWSwitch* loginSwitch() const { return login_; }
    SWSwitch* statsSwitch() const { return stats_; }
    SWRow* row(const QString& title) const;
    SWButton* button(const QString& title) const;

private:
    Prefs& prefs_;
    PopoverModel& model_;
    SWSwitch* login_;
    SWSwitch* stats_;
    QList<SWRow*> rows_;
};
