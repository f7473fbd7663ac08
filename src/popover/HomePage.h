#pragma once
#include "controls/CountBadge.h"
#include "popover/PageParts.h"
#include "popover/PopoverModel.h"

#include <QPointer>
#include <QWidget>

class CountBadge;
class Cap;
class FeedbackStore;
class Prefs;
class QHBoxLayout;
class QVBoxLayout;
class StatusLabel;

// The popover's first page: the mark with the comment count, the start button, Review &
// send with the clear button, a banner while a permission is missing, the four rows that
// open the settings pages, and the footer with the feedback folder, updates and Quit.
class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(PopoverModel& model, FeedbackStore& store, Prefs& prefs, QWidget* parent = nullptr);

    // The application's mark, made once: the full-colour icon at 64 px shown at 26 points.
    static QImage mark();
    static constexpr qreal markSide = 26;

    // The parts, for tests and pictures.
    LineText* countText() const { return count_; }
    BigButton* startButton() const { return start_; }
    LineText* startTitle() const { return startTitle_; }
    SymbolView* startSymbol() const { return startSymbol_; }
    // The start hint's key caps (empty without a hint) and whether "double-tap" leads it.
    QStringList hintCaps() const;
    bool hintSaysDoubleTap() const;
    BigButton* reviewButton() const { return review_; }
    CountBadge* reviewBadge() const { return badge_; }
    QString reviewCap() const;
    BigButton* clearButton() const { return clear_; }
    QWidget* banner() const { return banner_; }
    LeadText* bannerText() const { return bannerText_; }
    QWidget* bannerButton() const { return bannerButton_; }
    NavRow* navRow(PopoverPage page) const;
    // The text of a navigation row's value (a status label's text included).
    QString navValue(PopoverPage page) const;
    StatusLabel* permissionsStatus() const { return permissionsStatus_; }
    FooterButton* folderButton() const { return folder_; }
    FooterButton* updatesButton() const { return updates_; }
    FooterButton* quitButton() const { return quit_; }

private:
    void sync();
    void syncHint();
    QWidget* header();
    QWidget* buttons();
    QWidget* bannerBlock();
    QWidget* navigation();
    QWidget* footer();

    PopoverModel& model_;
    FeedbackStore& store_;
    Prefs& prefs_;
    LineText* count_ = nullptr;
    BigButton* start_ = nullptr;
    SymbolView* startSymbol_ = nullptr;
    LineText* startTitle_ = nullptr;
    QHBoxLayout* hintRow_ = nullptr;
    QWidget* hint_ = nullptr;
    QString hintKey_;
    bool hintDoubleTap_ = false;
    BigButton* review_ = nullptr;
    QPointer<CountBadge> badge_;
    Cap* reviewCap_ = nullptr;
    QString reviewCapText_;
    BigButton* clear_ = nullptr;
    QWidget* banner_ = nullptr;
    LeadText* bannerText_ = nullptr;
    QWidget* bannerButton_ = nullptr;
    QList<std::pair<PopoverPage, NavRow*>> rows_;
    LineText* shortcutsValue_ = nullptr;
    LineText* sendToValue_ = nullptr;
    EitherView* permissionsValue_ = nullptr;
    StatusLabel* permissionsStatus_ = nullptr;
    QString permissionsText_;
    FooterButton* folder_ = nullptr;
    FooterButton* updates_ = nullptr;
    FooterButton* quit_ = nullptr;
};
