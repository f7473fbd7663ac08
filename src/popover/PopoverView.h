#pragma once
#include "platform/Scheduler.h"
#include "popover/PageParts.h"
#include "popover/PopoverModel.h"

#include <QPointer>
#include <QWidget>

class FeedbackStore;
class Prefs;
class QVBoxLayout;

// The chrome of a settings page: a title bar with Back, and the page's content in a
// column below it. Back (and Ctrl+[) goes home.
class PushedPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal titleBarHeight = 44;
    static constexpr qreal backHeight = FooterButton::buttonHeight;

    PushedPage(PopoverModel& model, const QString& title, QWidget* content, QWidget* parent = nullptr);
    QString title() const { return title_; }
    FooterButton* backButton() const { return back_; }
    QWidget* content() const { return content_; }
    QRect titleBar() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PopoverModel& model_;
    QString title_;
    FooterButton* back_;
    QWidget* content_;
};

// The popover's content: the page the model names, 344 wide and as high as the page,
// sliding to the next page in the model's direction. While on screen it reads both
// permissions once a second.
class PopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 344;
    static constexpr double pollSeconds = 1.0;

    PopoverView(PopoverModel& model, FeedbackStore& store, Prefs& prefs, QWidget* parent = nullptr);
    ~PopoverView() override;

    // The page widget shown now (the incoming one while sliding).
    QWidget* page() const { return page_; }
    // The page on its way out while sliding, else null.
    QWidget* leaving() const { return leaving_; }
    bool sliding() const { return slide_ != 0; }
    bool polling() const { return poll_ != 0; }
    // Builds the widget of one page (a PushedPage around each settings page).
    QWidget* makePage(PopoverPage page);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pageChanged();
    void place();
    void stopSlide();
    int pageHeight(QWidget* page) const;

    PopoverModel& model_;
    FeedbackStore& store_;
    Prefs& prefs_;
    QPointer<QWidget> page_;
    QPointer<QWidget> leaving_;
    bool slideForward_ = true;
    double slideStart_ = 0;
    platform::Scheduler::Id slide_ = 0;
    platform::Scheduler::Id poll_ = 0;
};
