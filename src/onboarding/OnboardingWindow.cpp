#include "onboarding/OnboardingWindow.h"
#include "core/Settings.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "style/Theme.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString stepKey = QStringLiteral("onboardingStep");

// The top-level window: tells its controller when it closes, whatever closes it.
class Frame : public QWidget {
public:
    Frame() : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}
    std::function<void()> onClose = [] {};

protected:
    void closeEvent(QCloseEvent* e) override {
        e->accept();
        onClose();
    }
};

} // namespace

int OnboardingWindow::startStep(const platform::Defaults& defaults, bool onboardingDone) {
    if (onboardingDone)
        return 0;
    const std::optional<qint64> stored = defaults.intValue(stepKey);
    if (!stored)
        return 0;
    return int(std::clamp<qint64>(*stored, 0, OnboardingModel::lastStep));
}

std::unique_ptr<QWidget> OnboardingWindow::makeWindow(OnboardingView* view) {
    auto window = std::make_unique<Frame>();
    window->setWindowTitle(QStringLiteral("Welcome to Snagwise"));
    window->setFixedSize(windowWidth, windowHeight);
    Theme::applyAppearance(window.get());
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Theme::window());
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return window;
}

OnboardingWindow::OnboardingWindow() {
    // Qt closes every window when the application quits, before it says so anywhere else:
    // the quit request itself is what tells that close from the user's.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool OnboardingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        quitting_ = true;
    return QObject::eventFilter(watched, event);
}

OnboardingWindow::~OnboardingWindow() {
    if (auto* frame = static_cast<Frame*>(window_.get()))
        frame->onClose = [] {};
    window_.reset();
    model_.reset();
}

void OnboardingWindow::show(std::optional<int> step, bool migrated) {
    Platform& p = Platform::current();
    if (window_ && window_->isVisible()) {
        if (step)
            model_->setStep(*step);
        p.workspace->activateSelf();
        window_->raise();
        window_->activateWindow();
        return;
    }

    Prefs& prefs = Prefs::shared();
    const int start = step ? *step : startStep(p.defaults->standard(), prefs.onboardingDone());
    // A window that exists but is hidden is replaced; it must not report a close.
    if (auto* old = static_cast<Frame*>(window_.get()))
        old->onClose = [] {};
    window_.reset();
    model_ = std::make_unique<OnboardingModel>(start, prefs);
    model_->migrated = migrated;
    // Stored at once: a first launch that ends on this step (a logout, a kill) must still
    // show the welcome next time, and the launch rule takes a missing step for an old user.
    p.defaults->standard().set(stepKey, qint64(start));
    QPointer<OnboardingWindow> self(this);
    model_->onFinish = [self] {
        if (self)
            self->finish();
    };

    auto* view = new OnboardingView(*model_, prefs);
    window_ = makeWindow(view);
    static_cast<Frame*>(window_.get())->onClose = [this] { closed(); };

    p.workspace->activateSelf();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(0, 0), window_->size());
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    view->setFocus();
    onWindowMade(window_.get());
}

void OnboardingWindow::finish() {
    if (!model_)
        return;
    Prefs& prefs = Prefs::shared();
    if (prefs.launchAtLogin() != model_->openAtLogin())
        prefs.setLaunchAtLogin(model_->openAtLogin());
    if (window_)
        window_->close();
}

void OnboardingWindow::closed() {
    if (!quitting_) {
        Prefs::shared().setOnboardingDone(true);
        Platform::current().defaults->standard().remove(stepKey);
    }
    // The window is inside its own close: let it go on a later turn.
    if (QWidget* w = window_.release()) {
        static_cast<Frame*>(w)->onClose = [] {};
        w->deleteLater();
    }
    if (OnboardingModel* m = model_.release())
        m->deleteLater();
}
