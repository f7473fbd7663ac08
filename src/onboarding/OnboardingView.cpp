#include "onboarding/OnboardingView.h"
#include "controls/OverlayScroll.h"
#include "core/Settings.h"
#include "delivery/Destinations.h"
#include "onboarding/AgentsStep.h"
#include "onboarding/DoneStep.h"
#include "onboarding/HowItWorksStep.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/PermissionsStep.h"
#include "onboarding/WelcomeStep.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "style/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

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

OnboardingView::Capsule OnboardingView::capsule(int index, int step) {
    if (index == step)
        return {QSizeF(18, 6), Theme::accent()};
    return {QSizeF(6, 6), index < step ? Theme::rgb(233, 182, 165) : Theme::rgb(220, 210, 201)};
}

namespace {

// The five progress capsules, centred.
class Capsules : public QWidget {
public:
    Capsules(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int shown = std::min(model_.step(), OnboardingModel::lastStep);
        qreal total = 0;
        for (int i = 0; i <= OnboardingModel::lastStep; ++i)
            total += OnboardingView::capsule(i, shown).size.width() + (i ? 6 : 0);
        qreal x = (width() - total) / 2;
        for (int i = 0; i <= OnboardingModel::lastStep; ++i) {
            const OnboardingView::Capsule c = OnboardingView::capsule(i, shown);
            const QRectF r(x, (height() - c.size.height()) / 2, c.size.width(), c.size.height());
            QPainterPath path;
            path.addRoundedRect(r, 3, 3);
            p.fillPath(path, c.colour);
            x += c.size.width() + 6;
        }
    }

private:
    OnboardingModel& model_;
};

} // namespace

OnboardingView::OnboardingView(OnboardingModel& model, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), prefs_(prefs) {
    setFixedSize(viewWidth, viewHeight);
    Theme::applyAppearance(this);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    area_ = new QScrollArea(this);
    area_->setFixedSize(viewWidth, stepHeight);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setWidgetResizable(true);
    kit::useOverlayScrollBars(area_);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::window());
    setPalette(pal);
    area_->setPalette(pal);
    area_->viewport()->setPalette(pal);
    column->addWidget(area_);

    footer_ = new QWidget(this);
    footer_->setFixedSize(viewWidth, footerHeight);
    auto* capsules = new Capsules(model_, footer_);
    capsules->setGeometry(0, 0, viewWidth, footerHeight);
    buttonRow_ = new QHBoxLayout(footer_);
    buttonRow_->setContentsMargins(20, 0, 20, 0);
    buttonRow_->setSpacing(6);
    column->addWidget(footer_);

    showStep();
    rebuildFooter();
    connect(&model_, &OnboardingModel::stepChanged, this, [this, capsules] {
        showStep();
        rebuildFooter();
        capsules->update();
    });
    connect(&model_, &OnboardingModel::accessibilityChanged, this, &OnboardingView::rebuildFooter);
    connect(&model_, &OnboardingModel::screenRecordingChanged, this, &OnboardingView::rebuildFooter);
}

OnboardingView::~OnboardingView() {
    if (poll_ && Platform::hasCurrent())
        Platform::current().scheduler->cancel(poll_);
}

void OnboardingView::showStep() {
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
    view->setMinimumSize(viewWidth, stepHeight);
    view->setMaximumWidth(viewWidth);
    if (QWidget* old = area_->takeWidget())
        old->deleteLater();
    view->setPalette(palette());
    area_->setWidget(view);
    area_->verticalScrollBar()->setValue(0);
    step_ = view;

    if (isVisible() && !Platform::current().workspace->reduceMotion()) {
        auto* fade = new QGraphicsOpacityEffect(view);
        fade->setOpacity(0);
        view->setGraphicsEffect(fade);
        auto* anim = new QVariantAnimation(view);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(int(fadeDuration * 1000));
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        connect(anim, &QVariantAnimation::valueChanged, fade,
                [fade](const QVariant& v) { fade->setOpacity(v.toDouble()); });
        connect(anim, &QVariantAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void OnboardingView::rebuildFooter() {
    for (SWButton* b : buttons_) {
        buttonRow_->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    buttons_.clear();
    while (QLayoutItem* item = buttonRow_->takeAt(0))
        delete item;
    const QList<FooterButton> list =
        footerButtons(model_.step(), model_.accessibility(), model_.screenRecording());
    bool stretched = false;
    for (const FooterButton& b : list) {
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
    }
}

void OnboardingView::showEvent(QShowEvent*) {
    Destinations::checkInstalled(prefs_);
    model_.refreshPermissions();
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
    dragGrab_ = e->globalPosition().toPoint();
    dragWindowStart_ = window()->pos();
    e->accept();
}

void OnboardingView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(e);
        return;
    }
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

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window());
}
