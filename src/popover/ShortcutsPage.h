#pragma once
#include "controls/Popup.h"
#include "controls/Segmented.h"
#include "core/Settings.h"

#include <QWidget>

class Prefs;
class QVBoxLayout;
class SWGroup;
class SWRow;
class SWSlider;
class ShortcutRecorder;

// How a session starts (double-tap, shortcut or both), the double-tap key and speed, the
// start and review shortcuts and the key held to select; the keys that send, shown only.
// Every control writes its setting directly.
class ShortcutsPage : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsPage(Prefs& prefs, QWidget* parent = nullptr);

    SWSegmented<StartMode>* modeControl() const { return mode_; }
    // The first card's rows, top to bottom.
    QList<SWRow*> startRows() const;
    SWSlider* speedSlider() const { return speed_; }
    ShortcutRecorder* startRecorder() const { return startRecorder_; }
    ShortcutRecorder* reviewRecorder() const { return reviewRecorder_; }
    SWGroup* reviewCard() const { return reviewCard_; }

private:
    void buildStartCard();
    void syncOthers();

    Prefs& prefs_;
    QVBoxLayout* column_;
    SWSegmented<StartMode>* mode_;
    SWGroup* startCard_ = nullptr;
    StartMode builtFor_ = StartMode::both;
    SWPopup<TapKey>* tapKey_ = nullptr;
    SWSlider* speed_ = nullptr;
    ShortcutRecorder* startRecorder_ = nullptr;
    SWGroup* reviewCard_ = nullptr;
    SWPopup<HoldKey>* holdKey_ = nullptr;
    ShortcutRecorder* reviewRecorder_ = nullptr;
};
