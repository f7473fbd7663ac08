#include "popover/StatusPopover.h"

#include "controls/Tween.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/Screens.h"
#include "platform/StatusItem.h"
#include "platform/Workspace.h"
#include "popover/PopoverView.h"
#include "style/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {
// A press on the tray icon closes the popover before the icon hears of it; the icon's
// click that follows within this time is that same press.
constexpr double anchorPressWindow = 0.4;

double now() {
    return Platform::hasCurrent() && Platform::current().clock ? sys::clock().monotonic() : 0;
}

// What stays on screen of a closed popover while it fades out: its last picture in a
// window that takes neither the pointer nor the keyboard, so the popover is already
// closed for every click and key while it goes.
class FadingPicture : public QWidget {
public:
    FadingPicture(const QPixmap& picture, const QRect& frame)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
          picture_(picture) {
        setObjectName(QStringLiteral("StatusPopoverFading"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(frame);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
};
} // namespace

// ---- PopoverWindow ----

PopoverWindow::PopoverWindow(PopoverModel& model, FeedbackStore& store, Prefs& prefs)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("StatusPopover"));
    setWindowTitle(QStringLiteral("Snagwise"));
    Theme::applyAppearance(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new PopoverView(model, store, prefs, this);
    column->addWidget(view_);
}

void PopoverWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panel());
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (!rect().contains(event->position().toPoint())) {
        // The tray icon must not hear this press again once the popover is gone: it
        // would open the popover right after this press closed it.
        closedByAnchorPress = anchor.contains(global);
        setAttribute(Qt::WA_NoMouseReplay, closedByAnchorPress);
    }
    QWidget::mousePressEvent(event); // a press outside a popup closes it
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    closedAt = now();
    if (onHidden)
        onHidden();
}

void PopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A page of another height keeps the popover where it hangs from.
    if (isVisible() && !anchor.isEmpty())
        move(StatusPopover::placementFor(*this, size()));
}

// ---- StatusPopover ----

StatusPopover::StatusPopover(FeedbackStore& store) : StatusPopover(store, Keeping()) {}

StatusPopover::StatusPopover(FeedbackStore& store, Keeping keeping) : keeping_(std::move(keeping)) {
    window_ = new PopoverWindow(model_, store, Prefs::shared());
    window_->onHidden = [this] { closed(); };
    model_.onAction = [this](StatusAction action) { act(action); };
}

StatusPopover::~StatusPopover() {
    stopFade();
    stopFadeOut();
    window_->onHidden = nullptr;
    delete window_;
}

PopoverView* StatusPopover::view() const {
    return window_->view();
}

void StatusPopover::show(PopoverPage page) {
    // The popover opens on the page its caller names, without a slide.
    model_.setForward(true);
    model_.setPage(page);
    model_.refreshPermissions();
    Platform::current().workspace->activateSelf();
    window_->closedByAnchorPress = false;
    if (window_->isVisible())
        return; // it stays where it is; only the page changes
    window_->setAttribute(Qt::WA_NoMouseReplay, false);
    window_->adjustSize();
    place();
    // Opened again while the last close still fades: it comes back whole at once.
    const bool wasFading = !picture_.isNull();
    stopFadeOut();
    if (wasFading) {
        stopFade();
        window_->setWindowOpacity(1.0);
    } else {
        fadeIn();
    }
    window_->QWidget::show();
    window_->raise();
    window_->activateWindow();
    open_ = true;
    keeping_.keep(window_);
}

bool StatusPopover::isShown() const {
    if (window_->isVisible())
        return true;
    // The tray's click whose press just closed the popover counts as the closing click.
    return window_->closedByAnchorPress && now() - window_->closedAt < anchorPressWindow;
}

void StatusPopover::close() {
    window_->closedByAnchorPress = false;
    if (window_->isVisible())
        window_->close();
}

void StatusPopover::fadeIn() {
    stopFade();
    // It comes up as a popover does: fading in, at once when the desktop asks for less
    // motion. (Without a compositor the window has no opacity and simply shows.)
    if (sys::reduceMotion()) {
        window_->setWindowOpacity(1.0);
        return;
    }
    window_->setWindowOpacity(0.0);
    fadeStart_ = sys::clock().monotonic();
    fade_ = sys::scheduler().every(1.0 / 60.0, [this] {
        const double t = std::clamp((sys::clock().monotonic() - fadeStart_) / fadeInSeconds, 0.0, 1.0);
        window_->setWindowOpacity(Tween::ease(Tween::Curve::easeOut, t));
        if (t >= 1.0)
            stopFade();
    });
}

void StatusPopover::stopFade() {
    if (fade_ && Platform::hasCurrent())
        sys::scheduler().cancel(fade_);
    fade_ = 0;
}

void StatusPopover::act(StatusAction action) {
    switch (action) {
    case StatusAction::review:
    case StatusAction::checkForUpdates:
    case StatusAction::showWelcome:
        // What opens next (the review panel, the update check, the welcome) opens with the
        // popover out of its way.
        close();
        break;
    default:
        break;
    }
    onAction(action);
}

void StatusPopover::fadeOut(double from) {
    stopFadeOut();
    // It goes as it came, on the same curve, and at once when the desktop asks for less
    // motion. The window itself is already hidden; its picture fades in its place.
    if (from <= 0 || !Platform::hasCurrent() || !Platform::current().clock || sys::reduceMotion())
        return;
    picture_ = new FadingPicture(window_->grab(), window_->frameGeometry());
    picture_->setWindowOpacity(from);
    picture_->show();
    fadeOutStart_ = sys::clock().monotonic();
    fadeOut_ = sys::scheduler().every(1.0 / 60.0, [this, from] {
        const double t = std::clamp((sys::clock().monotonic() - fadeOutStart_) / fadeOutSeconds, 0.0, 1.0);
        if (t >= 1.0) {
            stopFadeOut();
            return;
        }
        picture_->setWindowOpacity(from * (1.0 - Tween::ease(Tween::Curve::easeOut, t)));
    });
}

void StatusPopover::stopFadeOut() {
    if (fadeOut_ && Platform::hasCurrent())
        sys::scheduler().cancel(fadeOut_);
    fadeOut_ = 0;
    delete picture_.data();
    picture_ = nullptr;
}

void StatusPopover::closed() {
    const double opacity = window_->windowOpacity(); // a close during the fade-in goes from there
    stopFade();
    window_->setWindowOpacity(1.0);
    if (!open_)
        return;
    open_ = false;
    keeping_.release(window_);
    fadeOut(opacity);
    onClose();
}

QRect StatusPopover::currentAnchor() {
    Platform& p = Platform::current();
    if (p.statusItem) {
        const QRect tray = p.statusItem->screenRect();
        if (!tray.isEmpty())
            return tray;
    }
    const QPointF pointer = p.screens ? p.screens->pointer() : QPointF();
    return QRect(pointer.toPoint(), QSize(1, 1));
}

namespace {

std::optional<platform::Display> displayFor(const QRect& anchor) {
    Platform& p = Platform::current();
    if (!p.screens)
        return std::nullopt;
    const QList<platform::Display> displays = p.screens->displays();
    for (const platform::Display& d : displays)
        if (d.frame.contains(QPointF(anchor.center())))
            return d;
    if (auto main = p.screens->mainDisplay())
        return main;
    return displays.isEmpty() ? std::nullopt : std::optional(displays.first());
}

} // namespace

QRect StatusPopover::screenFor(const QRect& anchor) {
    const auto d = displayFor(anchor);
    return d ? d->frame.toAlignedRect() : QRect(0, 0, 1920, 1080);
}

QRect StatusPopover::workAreaFor(const QRect& anchor) {
    const auto d = displayFor(anchor);
    if (!d)
        return QRect(0, 0, 1920, 1080);
    const QRect visible = d->visibleFrame.toAlignedRect();
    return visible.isEmpty() ? d->frame.toAlignedRect() : visible;
}

QPoint StatusPopover::placementByPointer(const QPoint& pointer, const QSize& size, const QRect& area) {
    int y = pointer.y() + 1 + gap; // beside the pointer, when no panel is above or below
    if (pointer.y() < area.top())
        y = area.top() + gap; // under a panel at the top
    else if (pointer.y() > area.bottom())
        y = area.bottom() + 1 - gap - size.height(); // on a panel at the bottom
    else if (y + size.height() > area.bottom() + 1 && pointer.y() - gap - size.height() >= area.top())
        y = pointer.y() - gap - size.height();
    int x = pointer.x() + (1 - size.width()) / 2; // centred on the pointer's one point
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

QPoint StatusPopover::placementFor(const PopoverWindow& window, const QSize& size) {
    if (window.anchorIsPointer)
        return placementByPointer(window.anchor.topLeft(), size, workAreaFor(window.anchor));
    return placement(window.anchor, size, screenFor(window.anchor));
}

QPoint StatusPopover::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
    int y = anchor.bottom() + 1 + gap;
    if (y + size.height() > screen.bottom() + 1 && anchor.top() - gap - size.height() >= screen.top())
        y = anchor.top() - gap - size.height(); // a tray at the bottom of the screen
    int x = anchor.x() + (anchor.width() - size.width()) / 2;
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

void StatusPopover::place() {
    window_->anchor = currentAnchor();
    Platform& p = Platform::current();
    window_->anchorIsPointer = !p.statusItem || p.statusItem->screenRect().isEmpty();
    window_->move(placementFor(*window_, window_->size()));
}
