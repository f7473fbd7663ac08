#pragma once
#include <QImage>
#include <QWidget>

class OnboardingModel;
class QLabel;

// Step 0: the icon, the name, the tagline, the three agent apps it talks to and a note:
// the migration note on the first showing after the migration, otherwise where it works.
class WelcomeStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 112;

    static QString tagline();
    // The note under the agent list for a migrated or a plain first showing.
    static QString note(bool migrated);

    // The program's icon drawn at 256 pixels, made once; an empty 112-point picture when it
    // cannot be drawn.
    static const QImage& icon();

    explicit WelcomeStep(OnboardingModel& model, QWidget* parent = nullptr);
    QLabel* noteLabel() const { return note_; }
    // The agent rows, in order.
    QList<QWidget*> agentRows() const { return agents_; }

private:
    QLabel* note_ = nullptr;
    QList<QWidget*> agents_;
};
