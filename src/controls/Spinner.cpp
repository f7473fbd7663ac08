/*
 * Draws a ring of fading spokes whose lead is computed from the monotonic clock at each paint, so
 * the timer carries no position and just asks for repaints. Showing the widget starts the timer;
 * hiding or destroying it cancels it. Without timers the lead stays at spoke 0.
 */
#include "controls/Spinner.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "style/Theme.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

SWSpinner::SWSpinner(bool mini, QWidget* parent) : QWidget(parent), mini_(mini), tint_(Theme::text2()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

SWSpinner::~SWSpinner() {
    stopTicking();
}

void SWSpinner::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

int SWSpinner::leadSpoke(double seconds) {
    // 2.4 seconds leave 0.4 of a round, and 0.4 * 8 = 3.2 gives spoke 3. Negative times count as
    // 0.
    const double round = std::fmod(std::max(0.0, seconds), turn) / turn;
    return int(round * spokes) % spokes;
}

QSize SWSpinner::sizeHint() const {
    const int s = int(std::ceil(side()));
    return {s, s};
}

void SWSpinner::showEvent(QShowEvent*) {
    // A second show event while ticking must not start another timer, whose id would replace the
    // one stopTicking cancels.
    if (timer_ == 0 && sys::hasTimers())
        timer_ = sys::scheduler().every(turn / spokes, [this] { update(); });
}

void SWSpinner::hideEvent(QHideEvent*) {
    stopTicking();
}

void SWSpinner::stopTicking() {
    if (timer_ != 0 && sys::hasTimers())
        sys::scheduler().cancel(timer_);
    timer_ = 0;
}

void SWSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side();
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal outer = s / 2, inner = s / 4.5, thickness = s / 8;
    const int lead = sys::hasTimers() ? leadSpoke(sys::clock().monotonic()) : 0;
    for (int i = 0; i < spokes; ++i) {
        // The lead spoke is full strength; the ones behind it fade out.
        const int behind = (lead - i + spokes) % spokes;
        // Strength falls in even steps from 1 at the lead to 0.25 at the spoke 7 behind it.
        QPen pen(Theme::withOpacity(tint_, 1.0 - 0.75 * behind / (spokes - 1)), thickness, Qt::SolidLine,
                 Qt::RoundCap);
        p.setPen(pen);
        const qreal angle = qDegreesToRadians(-90.0 + 360.0 * i / spokes);
        const QPointF dir(std::cos(angle), std::sin(angle));
        // The round cap adds half the thickness, so the line ends that much earlier to stay within
        // outer.
        p.drawLine(centre + dir * inner, centre + dir * (outer - thickness / 2));
    }
}
