/*
 * Turns clock readings into stage times and asks for a repaint only when the picture would differ
 * from the one last drawn. A repeating scheduler job calls tick(), which stores the new time in
 * t_, compares its frame with painted_ and emits timeChanged; paintEvent() then draws from t_ and
 * records that frame. Showing the widget starts the job; hiding it, fixing the time or destroying
 * it stops the job.
 */
#include "onboarding/StageView.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

namespace {
double clockNow() {
    return sys::hasTimers() ? sys::clock().monotonic() : 0;
}
} // namespace

StageView::StageView(QWidget* parent) : QWidget(parent), started_(clockNow()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents); // a picture: it takes no input
    // started_ is already set by the initialiser list, so a running loop begins at about 0.
    t_ = currentTime();
}

StageView::~StageView() {
    stopTicking();
}

double StageView::stageTime(std::optional<double> fixed, bool reduceMotion, double secondsSinceStart) {
    if (fixed)
        return std::isfinite(*fixed) ? *fixed : 0;
    if (reduceMotion)
        return stage::stillTime;
    return stage::loopTime(secondsSinceStart);
}

double StageView::currentTime() const {
    return stageTime(fixed_, sys::reduceMotion(), clockNow() - started_);
}

void StageView::setKeys(const stage::Keys& keys) {
    if (keys.hold == keys_.hold && keys.tap == keys_.tap)
        return;
    keys_ = keys;
    // sameLook() does not compare keys, so the remembered frame is dropped.
    painted_.reset();
    update();
}

void StageView::setFixedTime(std::optional<double> seconds) {
    // Assigned first, because startTicking() refuses to run while a fixed time is set.
    fixed_ = seconds;
    if (fixed_)
        stopTicking();
    else if (isVisible())
        startTicking();
    tick();
    update();
}

void StageView::restart() {
    started_ = clockNow();
    tick();
}

double StageView::frameInterval() const {
    const QScreen* s = screen();
    double rate = s ? s->refreshRate() : 60;
    // An unusable rate counts as 60. The clamp then bounds the step: 10 Hz gives 1/24 s, 500 Hz
    // gives 1/240 s.
    if (!std::isfinite(rate) || rate < 1)
        rate = 60;
    return 1.0 / std::clamp(rate, 24.0, 240.0);
}

QSize StageView::sizeHint() const {
    return QSize(int(stage::width), int(stage::height));
}

void StageView::tick() {
    if (timer_ != 0 && frameInterval() != interval_) {
        // Moved to a screen with another refresh rate: follow its frames.
        stopTicking();
        startTicking();
    }
    const double t = currentTime();
    if (t == t_)
        return; // a still frame: nothing to redraw
    t_ = t;
    // The rows follow every tick; the stage itself only when its picture changes.
    if (!painted_ || !stage::sameLook(*painted_, stage::frameAt(t_)))
        update();
    Q_EMIT timeChanged(t_);
}

void StageView::startTicking() {
    if (timer_ != 0 || fixed_ || !sys::hasTimers())
        return;
    // If the callback runs after the widget is gone, the guarded pointer is null and nothing
    // happens.
    QPointer<StageView> self(this);
    interval_ = frameInterval();
    timer_ = sys::scheduler().every(interval_, [self] {
        if (self)
            self->tick();
    });
}

void StageView::stopTicking() {
    if (timer_ != 0 && sys::hasTimers())
        sys::scheduler().cancel(timer_);
    timer_ = 0;
}

void StageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming back to the step plays the loop from its beginning; a window merely restored
    // from being minimised carries on.
    if (wasHidden_ && !event->spontaneous())
        started_ = clockNow();
    wasHidden_ = false;
    tick();
    startTicking();
}

void StageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and must not make the
    // next show restart the loop.
    if (!event->spontaneous())
        wasHidden_ = true;
    stopTicking();
}

void StageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const stage::Frame frame = stage::frameAt(t_);
    stage::paint(p, frame, keys_);
    painted_ = frame;
}
