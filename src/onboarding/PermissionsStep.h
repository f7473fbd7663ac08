#pragma once
#include "controls/Tiles.h"

#include <QWidget>
#include <functional>

class OnboardingModel;
class Prefs;
class SWButton;
class QVBoxLayout;

namespace onboarding {
class Card;
class OnboardingPill;
} // namespace onboarding

// Step 2: Accessibility and Screen Recording, each with why it is needed and, while it is
// missing, a button that asks for it. The rows follow the model, which the window polls.
class PermissionsStep : public QWidget {
    Q_OBJECT
public:
    // The reason under "Accessibility" for the current hold key.
    static QString accessibilityReason(const Prefs& prefs);
    static QString screenRecordingReason();

    // One permission row as it stands now.
    struct Row {
        onboarding::Card* card = nullptr;
        onboarding::OnboardingPill* pill = nullptr;
        SWButton* button = nullptr; // only while the permission is missing
    };

    PermissionsStep(OnboardingModel& model, Prefs& prefs, QWidget* parent = nullptr);
    const Row& accessibilityRow() const { return rows_[0]; }
    const Row& screenRecordingRow() const { return rows_[1]; }

private:
    void rebuild();
    QWidget* perm(const QString& name, const QString& symbol, RowTile::Tint tint, bool ok, const QString& why,
                  std::function<void()> open, Row& row);

    OnboardingModel& model_;
    Prefs& prefs_;
    QWidget* rowsBox_ = nullptr;
    Row rows_[2];
};
