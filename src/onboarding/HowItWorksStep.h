#pragma once
#include "onboarding/StageView.h"

#include <QString>
#include <QWidget>
#include <array>

class Prefs;
class QLabel;

// Step 1 of the onboarding, "How it works": the demonstration stage and, under it, four rows
// that say in words what the stage is doing. The row of the current two-second phase is lit
// and shows how far the phase has run.
class HowItWorksStep : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString title;
        QString detail;
    };

    // The keys of the stage for the current settings: the hold key's cap, and the tap key's
    // unless sessions start by shortcut only.
    static stage::Keys stageKeys(const Prefs& prefs);
    // The four rows for the current settings.
    static std::array<Row, 4> rows(const Prefs& prefs);
    // The lit row at `t`, 0 to 3, and how far its progress bar has run.
    static int activeRow(double t) { return stage::frameAt(t).activeRow; }

    explicit HowItWorksStep(Prefs& prefs, QWidget* parent = nullptr);

    StageView* stage() const { return stage_; }
    // Holds the stage on one frame (the onboarding model's stage time); none runs the loop.
    void setStageTime(std::optional<double> seconds) { stage_->setFixedTime(seconds); }

    // Geometry for tests and for hosts: each row's rectangle in this widget.
    QRect rowGeometry(int i) const;
    const Row& rowText(int i) const { return texts_.at(i); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    Prefs& prefs_;
    StageView* stage_ = nullptr;
    QLabel* title_ = nullptr;
    std::array<Row, 4> texts_;
    std::array<QWidget*, 4> rows_{};
};
