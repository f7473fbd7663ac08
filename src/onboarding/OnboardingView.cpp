/*
 * Shows one onboarding step at a time above a footer of progress capsules and buttons, and follows
 * the model. A footer button or Return calls next() or back() on the model, and its stepChanged
 * signal leads back here, where the old change is ended, the step view replaced, the footer
 * rebuilt and, if wanted, a fade started. The fade is a repeating scheduler job that works on
 * fading_ and incoming_, so those must be filled before it starts. A second job refreshes the
 * permissions while the view is shown, and their signals rebuild the footer alone.
 */
#include "onboarding/OnboardingView.h"
#include "controls/OverlayScroll.h"
#include "controls/Tween.h"
#include "core/Settings.h"
#include "delivery/Destinations.h"
#include "onboarding/AgentsStep.h"
#include "onboarding/DoneStep.h"
#include "onboarding/HowItWorksStep.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/PermissionsStep.h"
#include "onboarding/WelcomeStep.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"
#include "style/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

// Back comes first, which rebuildFooter relies on to place its stretch. Only the back flag decides
// where a button leads, so Later and Next on step 2 both go forward and differ just in look. With
// one permission still off, step 2 gives Back, Later, Next; with both on, Back and a primary Next.
QList<OnboardingView::FooterButton> OnboardingView::footerButtons(int step, bool accessibility,
                                                                  bool screenRecording) {
    using Kind = SWButtonStyle::Kind;
    QList<FooterButton> out;
    if (step >= 1)
        out.append({QStringLiteral("Back"), Kind::plain, true});
    switch (step) {
    case 0:
        out.append({QStringLiteral("Show me"), Kind::primary});
        break;
    case 1:
        out.append({QStringLiteral("Got it"), Kind::primary});
        break;
    case 2:
        if (accessibility && screenRecording) {
            out.append({QStringLiteral("Next"), Kind::primary});
        } else {
            out.append({QStringLiteral("Later"), Kind::plain});
            out.append({QStringLiteral("Next"), Kind::bordered});
        }
        break;
    case 3:
        out.append({QStringLiteral("Next"), Kind::primary});
        break;
    default:
        out.append({QStringLiteral("Let's go"), Kind::primary});
        break;
    }
    return out;
}

// With step 2 shown, capsules 0 and 1 get the first small colour, capsule 2 is the wide accent
// one, and 3 and 4 get the second small colour.
OnboardingView::Capsule OnboardingView::capsule(int index, int step) {
    if (index == step)
        return {QSizeF(18, 6), Theme::accent()};
    return {QSizeF(6, 6), index < step ? Theme::rgb(233, 182, 165) : Theme::rgb(220, 210, 201)};
}

namespace {

// The five progress capsules, centred.
class Capsules : public QWidget {
public:
    Capsules(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model), from_(model.step()) {
        // The widget covers the whole footer, so without this it would take presses meant for the
        // footer's background, which drag the window.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The step the capsules move away from, and how far they have come (eased).
    void moveFrom(int step) { from_ = std::min(step, OnboardingModel::lastStep); }
    void setProgress(double t) {
        progress_ = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Clamped so that a model step past the last one still leaves the last capsule wide.
        const int shown = std::min(model_.step(), OnboardingModel::lastStep);
        // Between the old step's capsules and the new: widths and colours in between.
        auto at = [&](int i) {
            const OnboardingView::Capsule a = OnboardingView::capsule(i, from_);
            const OnboardingView::Capsule b = OnboardingView::capsule(i, shown);
            const double t = progress_;
            auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
            return OnboardingView::Capsule{
                QSizeF(a.size.width() + (b.size.width() - a.size.width()) * t, b.size.height()),
                QColor(mix(a.colour.red(), b.colour.red()), mix(a.colour.green(), b.colour.green()),
                       mix(a.colour.blue(), b.colour.blue()))};
        };
        // The row is measured with the same blended widths it is drawn with, so it stays centred
        // at any progress. At rest, five capsules take 18 + 4 × 6 plus four gaps of 6, which is
        // 66; in a 440 wide footer the first starts at x = 187.
        qreal total = 0;
        for (int i = 0; i <= OnboardingModel::lastStep; ++i)
            total += at(i).size.width() + (i ? 6 : 0);
        qreal x = (width() - total) / 2;
        for (int i = 0; i <= OnboardingModel::lastStep; ++i) {
            const OnboardingView::Capsule c = at(i);
            const QRectF r(x, (height() - c.size.height()) / 2, c.size.width(), c.size.height());
            QPainterPath path;
            // A radius of 3 is half the capsule's height of 6, which makes the ends fully round.
            path.addRoundedRect(r, 3, 3);
            p.fillPath(path, c.colour);
            x += c.size.width() + 6;
        }
    }

private:
    OnboardingModel& model_;
    int from_;
    // At 1 the blend gives exactly the shown step's sizes and colours, so from_ has no effect at
    // rest.
    double progress_ = 1;
};

} // namespace

OnboardingView::OnboardingView(OnboardingModel& model, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), prefs_(prefs) {
    setFixedSize(viewWidth, viewHeight);
    Theme::applyAppearance(this);
    // Return reaches keyPressEvent only while the view has the keyboard focus, which the window's
    // show() gives it.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    area_ = new QScrollArea(this);
    area_->setFixedSize(viewWidth, stepHeight);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The step view is stretched to the area, but not below its minimum size, so a step taller
    // than the area's 536 points scrolls.
    area_->setWidgetResizable(true);
    kit::useOverlayScrollBars(area_);
    // The palette must be set before the first showStep, which copies it to the step view.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::window());
    setPalette(pal);
    area_->setPalette(pal);
    area_->viewport()->setPalette(pal);
    column->addWidget(area_);

    footer_ = new QWidget(this);
    footer_->setFixedSize(viewWidth, footerHeight);
    auto* capsules = new Capsules(model_, footer_);
    // The capsules stay out of the button row's layout and span the full width, so they are
    // centred in the window whatever buttons stand beside them.
    capsules->setGeometry(0, 0, viewWidth, footerHeight);
    capsules_ = capsules;
    buttonRow_ = new QHBoxLayout(footer_);
    buttonRow_->setContentsMargins(20, 0, 20, 0);
    buttonRow_->setSpacing(6);
    column->addWidget(footer_);

    showStep(false);
    rebuildFooter(false);
    connect(&model_, &OnboardingModel::stepChanged, this, [this, capsules] {
        // next() and back() animate the change (unless motion is reduced); a jump from
        // outside, such as Show Welcome on an open window, does not.
        const bool animated = model_.stepChangeAnimated() && isVisible();
        // Must run before the two calls below: they retire widgets that incoming_ may still list,
        // and showStep overwrites fading_. It also takes the opacity effects off, so the picture
        // showStep grabs of the old step is not half faded.
        endChange();
        showStep(animated);
        rebuildFooter(animated);
        if (animated)
            startChange();
        else
            capsules->moveFrom(model_.step());
        capsules->update();
    });
    connect(&model_, &OnboardingModel::accessibilityChanged, this, [this] { rebuildFooter(false); });
    connect(&model_, &OnboardingModel::screenRecordingChanged, this, [this] { rebuildFooter(false); });
}

// Both repeating jobs capture this, so they must not outlive the view. The cancelling is skipped
// when no platform is current, since there is then no scheduler to ask.
OnboardingView::~OnboardingView() {
    if (poll_ && Platform::hasCurrent())
        Platform::current().scheduler->cancel(poll_);
    if (change_ && Platform::hasCurrent())
        Platform::current().scheduler->cancel(change_);
}

// The linear progress, before easing: with a fadeDuration of 0.22, 0.11 seconds after the start
// gives 0.5. The clamp holds it at 1 when a tick comes late.
double OnboardingView::changeProgress() const {
    if (!change_)
        return 1;
    return std::clamp((sys::clock().monotonic() - changeStart_) / fadeDuration, 0.0, 1.0);
}

void OnboardingView::startChange() {
    changeStart_ = sys::clock().monotonic();
    static_cast<Capsules*>(capsules_)->setProgress(0);
    // The id has to be stored before the first tickChange: with change_ at 0, changeProgress
    // returns 1 and the change would end at once. That first tick is made by hand so that the
    // opening state does not wait for the scheduler.
    change_ = Platform::current().scheduler->every(1.0 / 60.0, [this] { tickChange(); });
    tickChange();
}

void OnboardingView::tickChange() {
    const double t = changeProgress();
    const double eased = Tween::ease(Tween::Curve::easeInOutQuad, t);
    if (fading_)
        if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(fading_->graphicsEffect()))
            e->setOpacity(1 - eased);
    for (QWidget* w : std::as_const(incoming_))
        if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()))
            e->setOpacity(eased);
    static_cast<Capsules*>(capsules_)->setProgress(eased);
    // The job ends itself here: endChange cancels it from inside its own callback.
    if (t >= 1)
        endChange();
}

// Brings everything to the final state, whether the fade ran out or a new step cuts it short. With
// no change running, just the capsules are reset.
void OnboardingView::endChange() {
    if (change_)
        Platform::current().scheduler->cancel(change_);
    change_ = 0;
    if (fading_) {
        fading_->hide();
        fading_->deleteLater();
        fading_ = nullptr;
    }
    for (QWidget* w : std::as_const(incoming_))
        w->setGraphicsEffect(nullptr);
    incoming_.clear();
    if (capsules_) {
        static_cast<Capsules*>(capsules_)->moveFrom(model_.step());
        static_cast<Capsules*>(capsules_)->setProgress(1);
    }
}

void OnboardingView::showStep(bool animated) {
    QWidget* view = nullptr;
    switch (model_.step()) {
    case 0:
        view = new WelcomeStep(model_);
        break;
    case 1: {
        auto* how = new HowItWorksStep(prefs_);
        how->setStageTime(model_.stageTime);
        view = how;
        break;
    }
    case 2:
        view = new PermissionsStep(model_, prefs_);
        break;
    case 3:
        view = new AgentsStep(prefs_);
        break;
    default:
        view = new DoneStep(model_, prefs_);
        break;
    }
    // The width is pinned to 440 while the height may grow, so long text makes the step taller and
    // never wider.
    view->setMinimumSize(viewWidth, stepHeight);
    view->setMaximumWidth(viewWidth);
    if (animated && area_->widget()) {
        // The old step stays as a picture over the area and fades out as the new fades in.
        auto* picture = new QLabel(this);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The grab has to come before takeWidget below, while the old step is still in the
        // viewport.
        picture->setPixmap(area_->viewport()->grab());
        picture->setGeometry(area_->geometry());
        auto* fade = new QGraphicsOpacityEffect(picture);
        fade->setOpacity(1);
        picture->setGraphicsEffect(fade);
        picture->show();
        picture->raise();
        fading_ = picture;
    }
    // setWidget would delete the old step at once. Taking it out first allows a deferred delete,
    // which matters when the step change was set off by a control inside that step.
    if (QWidget* old = area_->takeWidget())
        old->deleteLater();
    // A scroll area turns on background filling for its widget, so the step needs the window
    // colour in its own palette.
    view->setPalette(palette());
    area_->setWidget(view);
    // The scroll bar belongs to the area and outlives the steps; without this a new step could
    // open scrolled down.
    area_->verticalScrollBar()->setValue(0);
    step_ = view;

    if (animated) {
        auto* fade = new QGraphicsOpacityEffect(view);
        fade->setOpacity(0);
        view->setGraphicsEffect(fade);
        incoming_.append(view);
    }
}

// The old buttons are hidden now and deleted later, because this can run inside the click of one
// of them: the click calls next() or back(), and the model's signal leads here.
void OnboardingView::rebuildFooter(bool animated) {
    for (SWButton* b : buttons_) {
        buttonRow_->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    buttons_.clear();
    // The buttons are already out, so what remains is the stretch. takeAt hands over its
    // ownership, hence the delete.
    while (QLayoutItem* item = buttonRow_->takeAt(0))
        delete item;
    const QList<FooterButton> list =
        footerButtons(model_.step(), model_.accessibility(), model_.screenRecording());
    bool stretched = false;
    for (const FooterButton& b : list) {
        // One stretch goes before the first forward button, so Back stays at the leading edge and
        // the rest move to the trailing one. On step 0, which has no Back, the stretch comes
        // first.
        if (!b.back && !stretched) {
            buttonRow_->addStretch(1);
            stretched = true;
        }
        OnboardingModel* m = &model_;
        auto* button = new SWButton(b.title, SWButtonStyle{b.kind, true},
                                    b.back ? std::function<void()>([m] { m->back(); })
                                           : std::function<void()>([m] { m->next(); }),
                                    footer_);
        buttonRow_->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.append(button);
        if (animated) {
            // The step's buttons come in with it.
            auto* fade = new QGraphicsOpacityEffect(button);
            fade->setOpacity(0);
            button->setGraphicsEffect(fade);
            incoming_.append(button);
        }
    }
}

void OnboardingView::showEvent(QShowEvent*) {
    Destinations::checkInstalled(prefs_);
    // Read at once, so the footer need not wait a full interval for the first poll.
    model_.refreshPermissions();
    // A repeated show event must not start a second job, since only one id is kept and the other
    // could not be cancelled.
    if (!poll_)
        poll_ = Platform::current().scheduler->every(pollInterval, [this] { model_.refreshPermissions(); });
}

void OnboardingView::hideEvent(QHideEvent*) {
    if (poll_)
        Platform::current().scheduler->cancel(poll_);
    poll_ = 0;
}

void OnboardingView::keyPressEvent(QKeyEvent* e) {
    // Return is the footer's default action: the step's forward button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        model_.next();
        return;
    }
    QWidget::keyPressEvent(e);
}

void OnboardingView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !window()) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    // Global positions are used because the window moves under the pointer, which would shift
    // local ones.
    dragGrab_ = e->globalPosition().toPoint();
    dragWindowStart_ = window()->pos();
    e->accept();
}

void OnboardingView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    // Measured from the press rather than the last move, so rounding cannot add up. A grab at
    // (500, 300) and a pointer now at (520, 310) move a window that began at (100, 100) to (120,
    // 110).
    window()->move(dragWindowStart_ + (e->globalPosition().toPoint() - dragGrab_));
    e->accept();
}

void OnboardingView::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    dragging_ = false;
    e->accept();
}

// The footer does not fill its own background, so this colour shows behind the capsules and
// buttons.
void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window());
}
