/*
 * Shows the page named by the model and slides between pages when that changes. Each change builds
 * a new page widget; the old one is either retired at once or kept as the leaving page until the
 * spring settles. A repeating timer drives the slide, and place works out both positions from the
 * clock, so a late tick skips ahead instead of slowing the motion. A second timer refreshes the
 * permissions while the view is shown. Both timers call back into the view, so they are cancelled
 * when it hides or is destroyed.
 */
#include "popover/PopoverView.h"

#include "controls/CountBadge.h"
#include "controls/Paint.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/Destinations.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "popover/HomePage.h"
#include "popover/SendToPage.h"
#include "popover/SettingsPages.h"
#include "popover/ShortcutsPage.h"
#include "style/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

// ---- PushedPage ----

PushedPage::PushedPage(PopoverModel& model, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), model_(model), title_(title), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(int(titleBarHeight));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    barRow->setSpacing(0);
    // go moves the page on a later turn of the event loop, so the click has been handled before
    // this button's page is retired.
    back_ = new FooterButton(
        6, 8, [this] { model_.go(PopoverPage::home, false); }, bar);
    back_->row()->setSpacing(4);
    back_->add(new SymbolView(QStringLiteral("chevron.left"), 12, Theme::accent(), QFont::DemiBold));
    back_->add(new LineText(QStringLiteral("Back"), Theme::font(13, QFont::Medium), Theme::accent()));
    back_->setAccessibleName(QStringLiteral("Back"));
    barRow->addWidget(back_, 0, Qt::AlignVCenter);
    barRow->addStretch(1);
    column->addWidget(bar);

    auto* holder = new QWidget(this);
    auto* body = new QVBoxLayout(holder);
    body->setContentsMargins(10, 2, 10, 12);
    body->setSpacing(0);
    // The content arrives from makePage without a parent; from here on the holder owns it and it
    // is deleted with this page.
    content_->setParent(holder);
    body->addWidget(content_);
    column->addWidget(holder);

    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this);
    // Window context lets the keys work wherever the focus is in the window. They go through the
    // button's click, so both ways home share one path.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, back_, &QAbstractButton::click);
}

QRect PushedPage::titleBar() const {
    return QRect(0, 0, width(), int(titleBarHeight));
}

// The title is painted by the page itself across its full width, so it stays centred whatever the
// width of Back. Child widgets draw over it, so an opaque background on the bar would cover it.
void PushedPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(Theme::font(13, QFont::Bold));
    p.setPen(Theme::text());
    p.drawText(QRectF(titleBar()), Qt::AlignCenter, title_);
}

// ---- PopoverView ----

PopoverView::PopoverView(PopoverModel& model, FeedbackStore& store, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), store_(store), prefs_(prefs) {
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Built before the signal is connected, so the first page appears in place without a slide.
    page_ = makePage(model_.page());
    page_->installEventFilter(this);
    connect(&model_, &PopoverModel::pageChanged, this, &PopoverView::pageChanged);
    place();
}

PopoverView::~PopoverView() {
    stopSlide();
    // At shutdown the platform may already be gone, and then there is no scheduler left to cancel
    // with.
    if (poll_ && Platform::hasCurrent())
        sys::scheduler().cancel(poll_);
}

// Builds a fresh widget on each call, so nothing a page keeps only in its widgets survives leaving
// it. A new PopoverPage needs its own case, since w is used right after the switch.
QWidget* PopoverView::makePage(PopoverPage page) {
    QWidget* w = nullptr;
    switch (page) {
    case PopoverPage::home:
        w = new HomePage(model_, store_, prefs_, this);
        break;
    case PopoverPage::shortcuts:
        w = new PushedPage(model_, pageTitle(page), new ShortcutsPage(prefs_), this);
        break;
    case PopoverPage::sendTo:
        w = new PushedPage(model_, pageTitle(page), new SendToPage(prefs_), this);
        break;
    case PopoverPage::permissions:
        w = new PushedPage(model_, pageTitle(page), new PermissionsPage(model_), this);
        break;
    case PopoverPage::general:
        w = new PushedPage(model_, pageTitle(page), new GeneralPage(prefs_, model_), this);
        break;
    }
    w->setObjectName(rawValue(page));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    w->show();
    return w;
}

int PopoverView::pageHeight(QWidget* page) const {
    if (!page)
        return 0;
    // A layout with wrapping text has a height that depends on its width, so it is asked for the
    // height at the popover's fixed width; other pages use their size hint.
    if (page->layout() && page->layout()->hasHeightForWidth())
        return page->layout()->totalHeightForWidth(width);
    return page->sizeHint().height();
}

QSize PopoverView::sizeHint() const {
    return QSize(width, pageHeight(page_));
}

void PopoverView::pageChanged() {
    // A change in the middle of a slide drops the page still leaving, so no more than two pages
    // are on screen at a time.
    stopSlide();
    QWidget* old = page_;
    page_ = makePage(model_.page());
    page_->installEventFilter(this);
    // Sliding needs a spring from the model, an old page, a visible view and working timers;
    // otherwise the new page simply replaces the old.
    if (model_.motion() == PopoverModel::Motion::spring && old && isVisible() && sys::hasTimers()) {
        leaving_ = old;
        slideForward_ = model_.forward();
        slideStart_ = sys::clock().monotonic();
        slide_ = sys::scheduler().every(1.0 / 60.0, [this] {
            // On the last tick stopSlide clears slide_, so the place call after it uses progress 1
            // and puts the page exactly at 0.
            if (sys::clock().monotonic() - slideStart_ >= PopoverModel::springSettle)
                stopSlide();
            place();
        });
    } else if (old) {
        // Deleted later and not at once, because the change may have started in an event handler
        // of this very page.
        old->deleteLater();
        old->hide();
    }
    updateGeometry();
    place();
}

// May be called with no slide running: the cancel is skipped and the fields are cleared again.
void PopoverView::stopSlide() {
    if (slide_ && Platform::hasCurrent())
        sys::scheduler().cancel(slide_);
    slide_ = 0;
    if (leaving_) {
        leaving_->hide();
        leaving_->deleteLater();
    }
    leaving_ = nullptr;
}

void PopoverView::place() {
    const int h = std::max(height(), 1);
    // Without a slide the progress stays 1, which puts the current page at x = 0.
    double s = 1;
    if (slide_)
        s = PopoverModel::spring(sys::clock().monotonic() - slideStart_);
    // Going deeper, the new page comes from the trailing edge and the old one leaves to
    // the leading edge; going back, the other way round.
    const double sign = slideForward_ ? 1 : -1;
    // Going forward at progress 0.25, the new page is at 344 * 0.75 = 258 and the old one at -86,
    // so they stay exactly one width apart and their edges meet. Each page is at least as tall as
    // the view, so a short one still fills it.
    if (page_)
        page_->setGeometry(int(std::lround(sign * width * (1 - s))), 0, width,
                           std::max(pageHeight(page_), h));
    if (leaving_)
        leaving_->setGeometry(int(std::lround(-sign * width * s)), 0, width,
                              std::max(pageHeight(leaving_), h));
}

void PopoverView::showEvent(QShowEvent*) {
    Destinations::checkInstalled(prefs_);
    // Read at once because the timer's first tick comes only after a full interval.
    model_.refreshPermissions();
    // The check on poll_ keeps a repeated show event from starting a second timer.
    if (!poll_ && sys::hasTimers())
        poll_ = sys::scheduler().every(pollSeconds, [this] { model_.refreshPermissions(); });
}

void PopoverView::hideEvent(QHideEvent*) {
    if (poll_)
        sys::scheduler().cancel(poll_);
    // Cleared so that the next show event starts the polling again.
    poll_ = 0;
    stopSlide();
}

void PopoverView::resizeEvent(QResizeEvent*) {
    place();
}

void PopoverView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panel());
}

bool PopoverView::eventFilter(QObject* watched, QEvent* event) {
    // A page that grows or shrinks (a banner, rows of a start mode) resizes the popover.
    if (watched == page_ && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    // The event is passed on, so the page still carries out its own layout.
    return QWidget::eventFilter(watched, event);
}
