#pragma once
#include "core/Agents.h"

#include <QUrl>
#include <QWidget>

class Prefs;
class SWSegmentedBase;
namespace onboarding {
class Card;
}

// Step 3: the three agent apps, which were found, ticks for the ones the review panel
// shows, and the tab it opens on when two or more are shown.
class AgentsStep : public QWidget {
    Q_OBJECT
public:
    // The app's product page.
    static QUrl site(AppID app);
    // The line under the app's name.
    static QString description(AppID app, bool installed);
    // A tap on the app's row: ticks an installed app that is not ticked, unticks a ticked
    // one unless it is the last shown; an app that is not installed stays as it is.
    static void tap(Prefs& prefs, AppID app);

    explicit AgentsStep(Prefs& prefs, QWidget* parent = nullptr);

    // What a row shows, for tests and pictures.
    struct Row {
        onboarding::Card* card = nullptr;
        bool ticked = false;
        bool installed = false;
        QWidget* found = nullptr; // the found mark, when installed
        QWidget* link = nullptr;  // "Get it ↗", when not installed
    };
    const Row& row(AppID app) const { return rows_[int(app)]; }
    // The "Open review on" choice; null while fewer than two apps are shown.
    SWSegmentedBase* openingChoice() const { return choice_; }

private:
    void rebuild();
    QWidget* agent(AppID app);

    Prefs& prefs_;
    QWidget* body_ = nullptr;
    Row rows_[3];
    SWSegmentedBase* choice_ = nullptr;
};
