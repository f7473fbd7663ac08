/*
 * Draws the toast that offers to bring back cleared comments, and a flat text button that lights
 * up under the pointer. The ring keeps no count of its own: its fraction is worked out afresh from
 * the toast's start time and the clock, so hiding the toast or missing a frame cannot make it
 * drift. Showing the view enables Ctrl+Z, the application-wide event filter and, while time is
 * left, the frame timer; hiding it undoes all three. An empty ring only stops the timer, so taking
 * the toast away is left to its owner.
 */
#include "review/UndoToast.h"
#include "controls/CapsBadgesButtons.h"
#include "controls/Paint.h"
#include "platform/Clock.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"
#include "style/Symbols.h"
#include "style/Theme.h"
#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The toast's Undo label colour: a light coral that reads on the dark toast.
QColor undoTint() {
    return Theme::rgb(255, 155, 122);
}

} // namespace

// ---- Undo toast ----

namespace review {

CountdownRing::CountdownRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
}

void CountdownRing::setFraction(double fraction) {
    // Clamped before the comparison, so 1.2 arriving at a full ring causes no repaint.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    update();
}

void CountdownRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = kLineWidth / 2;
    const QRectF circle(inset, inset, kSide - kLineWidth, kSide - kLineWidth);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::withOpacity(Qt::white, 0.22), kLineWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(circle);
    if (fraction_ <= 0)
        return;
    // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
    p.setPen(QPen(Theme::withOpacity(Qt::white, 0.85), kLineWidth, Qt::SolidLine, Qt::RoundCap));
    // Starts at twelve o'clock, and the negative span runs clockwise: a fraction of 0.25 gives
    // 1440 sixteenths, a quarter turn ending at three o'clock.
    p.drawArc(circle, 90 * 16, -int(std::lround(fraction_ * 360 * 16)));
}

PlateButton::PlateButton(const QString& title, QWidget* parent) : KitButton(title, Qt::NoFocus, parent) {
    setCursor(Qt::PointingHandCursor);
}

ButtonLook PlateButton::lookFor(State state) const {
    ButtonLook l;
    l.fontSize = 12;
    l.weight = QFont::DemiBold;
    l.label = undoTint();
    l.fill = Theme::withOpacity(Qt::white, 0.08);
    l.padding = QMarginsF(7, 2, 7, 2);
    l.shape = ButtonLook::Shape::RoundedRect;
    l.radius = 5;
    l.shrinks = false;
    l.opacity = state.pressed ? 0.8 : 1;
    return l;
}

} // namespace review

UndoToastView::UndoToastView(std::function<void()> onUndo, QWidget* parent)
    : QWidget(parent), onUndo_(std::move(onUndo)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 10, 8);
    row->setSpacing(9);

    ring_ = new review::CountdownRing;
    label_ = new QLabel;
    label_->setFont(Theme::font(12));
    Theme::setTextColour(label_, Qt::white);
    undoButton_ = new review::PlateButton(QStringLiteral("Undo"));
    auto* hint = new QLabel(keynames::inApp(QStringLiteral("Z")));
    hint->setFont(Theme::font(10.5));
    Theme::setTextColour(hint, Theme::withOpacity(Qt::white, 0.5));

    row->addWidget(ring_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(undoButton_, 0, Qt::AlignVCenter);
    row->addWidget(hint, 0, Qt::AlignVCenter);

    // Shared by the button and the shortcut. An empty callback is skipped because calling an empty
    // std::function throws.
    auto undo = [this] {
        if (onUndo_)
            onUndo_();
    };
    connect(undoButton_, &QAbstractButton::clicked, this, undo);
    // Ctrl+Z is the program's Command-Z on this platform; a window shortcut of a hidden widget
    // never fires, so it exists only while the toast is shown.
    shortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    shortcut_->setContext(Qt::WindowShortcut);
    shortcut_->setEnabled(false);
    connect(shortcut_, &QShortcut::activated, this, undo);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Theme::withOpacity(Theme::shadow(), 0.18));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Needs ring_ and label_ to exist already. The view is not visible yet, so this starts no
    // timer.
    setToast(UndoToast{});
}

UndoToastView::~UndoToastView() {
    stopTicking();
}

double UndoToastView::remainingFraction(const QDateTime& started, const QDateTime& now) {
    // A start 1.5 s ago gives 1 - 1.5 / 6 = 0.75. A clock earlier than the start would give more
    // than 1 and is clamped to a full ring.
    const double elapsed = double(started.msecsTo(now)) / 1000.0;
    return std::clamp(1.0 - elapsed / kSeconds, 0.0, 1.0);
}

QString UndoToastView::label(int count) {
    return QString::number(count) + QStringLiteral(" comment") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" cleared");
}

QString UndoToastView::labelText() const {
    return label_->text();
}

double UndoToastView::ringFraction() const {
    return ring_->fraction();
}

void UndoToastView::setToast(const UndoToast& toast) {
    toast_ = toast;
    label_->setText(label(toast.count));
    // Drawn once at the time that stands now, so a toast shown again continues where it was.
    if (Platform::hasCurrent() && Platform::current().clock)
        ring_->setFraction(toast.started.isValid() ? remainingFraction(toast.started, sys::clock().now())
                                                   : 1.0);
    updateGeometry();
    // A hidden toast waits for showEvent(). A visible one may have dropped its timer when the last
    // countdown ran out, so a new start time has to set it going again.
    if (isVisible())
        startTicking();
}

void UndoToastView::tick() {
    if (sys::reduceMotion())
        return; // the timeline pauses with the ring as last drawn, and goes on when the setting is off
    ring_->setFraction(toast_.started.isValid() ? remainingFraction(toast_.started, sys::clock().now())
                                                : 1.0);
    if (ring_->fraction() <= 0)
        stopTicking(); // empty: nothing more to show
}

void UndoToastView::startTicking() {
    if (timer_ != 0 || !sys::hasTimers())
        return;
    // A countdown that has run out needs no frames. This reads the fraction last given to the
    // ring, so callers must bring the ring up to date first.
    if (toast_.started.isValid() && ring_->fraction() <= 0)
        return;
    QPointer<UndoToastView> self(this);
    timer_ = sys::scheduler().every(kFrameInterval, [self] {
        if (self)
            self->tick();
    });
}

void UndoToastView::stopTicking() {
    if (timer_ != 0 && sys::hasTimers())
        sys::scheduler().cancel(timer_);
    // Forgotten even when there is no scheduler to cancel with, so that a later start is not held
    // back.
    timer_ = 0;
}

bool UndoToastView::eventFilter(QObject* watched, QEvent* event) {
    // A focused text field claims Ctrl+Z for its own typing undo; while the toast is shown the
    // clear's undo comes first in its window, so the field is told to let the shortcut through.
    if (event->type() == QEvent::ShortcutOverride && shortcut_->isEnabled()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // The filter sees the keys of the whole application; this test leaves Ctrl+Z alone in
        // other windows.
        if (widget && widget->window() == window() &&
            QKeySequence(key->keyCombination()) == shortcut_->key()) {
            // With ShortcutOverride Qt asks whether the focused widget wants the key. Left
            // ignored, the key goes on to the shortcut, and returning true keeps the field from
            // answering.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UndoToastView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shortcut_->setEnabled(true);
    qApp->installEventFilter(this);
    // Time went on while the toast was hidden, and startTicking() decides from the ring whether
    // any is left.
    if (Platform::hasCurrent() && Platform::current().clock && toast_.started.isValid())
        ring_->setFraction(remainingFraction(toast_.started, sys::clock().now()));
    startTicking();
}

void UndoToastView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    shortcut_->setEnabled(false);
    qApp->removeEventFilter(this);
    stopTicking();
}

void UndoToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::text()); // the toast's dark: sRGB 43, 36, 32
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

// ---- Quiet button ----

QuietButton::QuietButton(const QString& title, std::function<void()> action, QWidget* parent)
    : KitButton(title, Qt::NoFocus, parent) {
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

ButtonLook QuietButton::lookFor(State state) const {
    ButtonLook l;
    l.fontSize = 12;
    // Without the pointer over it the button has no plate, only the dimmer label.
    l.label = state.hovering ? Theme::text() : Theme::text2();
    l.fill = state.hovering ? Theme::field() : QColor(Qt::transparent);
    l.padding = QMarginsF(7, 3, 7, 3);
    l.shape = ButtonLook::Shape::RoundedRect;
    l.radius = kRadius;
    l.shrinks = false;
    return l;
}
