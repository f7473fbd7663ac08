#pragma once
#include <QImage>
#include <QStringList>
#include <QWidget>

class OnboardingModel;
class Prefs;
class SWSwitch;

// Step 4: a cheat sheet of the keys, "Open at login", and the maker's card with the
// usage-statistics switch.
class DoneStep : public QWidget {
    Q_OBJECT
public:
    // The cheat sheet's cells, in order: the keys shown and the label.
    struct Cell {
        QStringList keys;
        QString label;
        bool operator==(const Cell&) const = default;
    };
    // The keys that start a session: the tap key twice, or the start shortcut's caps (none
    // when there is no start shortcut).
    static QStringList startKeys(const Prefs& prefs);
    static QList<Cell> cheatSheet(const Prefs& prefs);
    // The maker's photo, made once: the bundled picture, or a flat 44-point square when it
    // is missing or unreadable.
    static const QImage& photo();
    static QImage photoFrom(const QString& resource);
    static QColor photoFallback();
    static QString makerName();
    static QString makerNote();

    DoneStep(OnboardingModel& model, Prefs& prefs, QWidget* parent = nullptr);
    SWSwitch* openAtLoginSwitch() const { return login_; }
    SWSwitch* statsSwitch() const { return stats_; }
    // The cheat-sheet cells as built.
    QList<QWidget*> cells() const { return cells_; }

private:
    void rebuildSheet();

    OnboardingModel& model_;
    Prefs& prefs_;
    QWidget* sheet_ = nullptr;
    QList<QWidget*> cells_;
    SWSwitch* login_ = nullptr;
    SWSwitch* stats_ = nullptr;
};
