// What the scripted harness runs share: timed steps, window pictures, the sample content
// and the guard that keeps the user's settings as they were.
#include "core/Model.h"
#include "harness/Debug.h"
#include "harness/DebugInternal.h"
#include "onboarding/StagePainter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "session/Coords.h"
#include "style/Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <mutex>

namespace Debug::detail {

// Queues the step on the application object, so that object must exist when this is called, and
// the step runs in its event loop rather than inside this call. Seconds are rounded to whole
// milliseconds, so 0.03 becomes 30, and a negative time counts as 0.
void after(double seconds, std::function<void()> step) {
    // Precise: a coarse timer may fire a step of a timed script up to 5 % early or late.
    QTimer::singleShot(std::max(0, int(std::lround(seconds * 1000))), Qt::PreciseTimer,
                       QCoreApplication::instance(), std::move(step));
}

// Empty both when the platform offers no screen service and when there is no main display. The
// result is in bottom-left space, so its top() is the lowest edge.
std::optional<QRectF> visibleFrame() {
    const Platform& p = Platform::current();
    if (!p.screens)
        return std::nullopt;
    const std::optional<platform::Display> main = p.screens->mainDisplay();
    if (!main)
        return std::nullopt;
    return Coords::appKit(main->visibleFrame);
}

// The part is in the window's own coordinates, and without one the whole window is taken. A null
// window gives a null image, which writePng answers with false.
QImage grabWindow(QWidget* window, const std::optional<QRect>& part) {
    if (!window)
        return {};
    const QRect area = part.value_or(QRect(QPoint(0, 0), window->size()));
    QImage image;
    // What the window system shows; the widget's rendering when it has nothing to give.
    // The offscreen platform's screen keeps stale pixels under see-through parts of a
    // window, so there the rendering is the picture.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    // The handle is tested before winId() is called, because winId() would create a native window
    // for a widget that has none.
    if (QScreen* screen = window->screen();
        !offscreen && screen && window->windowHandle() && window->isVisible())
        image =
            screen->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height()).toImage();
    // Reached with a null image when the screen was not asked, and with a null or empty one when
    // it gave nothing.
    if (image.isNull() || image.size().isEmpty())
        image = window->grab(area).toImage();
    return image;
}

bool writePng(const QImage& image, const QString& path) {
    return !image.isNull() && image.save(path, "PNG");
}

// A relative folder is resolved against the current directory and an absolute one is kept. With
// /tmp as the current directory, "shots" and "1-pill" give /tmp/shots/1-pill.png.
QString pngPath(const QString& folder, const QString& name) {
    return QDir(QDir::current().absoluteFilePath(folder)).absoluteFilePath(name + QStringLiteral(".png"));
}

// mkpath also makes missing parents and accepts a folder that is already there.
void makeFolder(const QString& folder) {
    QDir().mkpath(folder);
}

QString samplePage() {
    return stage::address();
}

SizedImage sampleThumb() {
    constexpr int w = 64, h = 44, scale = 2;
    QImage image(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that all drawing below is in points: 64 by 44 of them on
    // 128 by 88 pixels.
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, w, h), Theme::rgb(250, 250, 250));
    QPainterPath bar;
    bar.addRoundedRect(QRectF(10, 18, 44, 10), 3, 3);
    p.fillPath(bar, Theme::rgb(51, 51, 51));
    QPainterPath ring;
    // The ring stands 3 points outside the bar on every side: 10 - 3 = 7, 18 - 3 = 15, 44 + 6 = 50
    // and 10 + 6 = 16.
    ring.addRoundedRect(QRectF(7, 15, 50, 16), 3, 3);
    p.setPen(QPen(Theme::accentNS(), 1.5));
    p.drawPath(ring);
    p.end();
    return SizedImage{image, QSize(w, h)};
}

FeedbackComment sampleComment(const QString& text, const QString& element) {
    FeedbackComment c;
    c.text = text;
    c.thumbnail = sampleThumb();
    c.element = element;
    c.url = samplePage();
    c.appName = QStringLiteral("Helium");
    c.windowTitle = QStringLiteral("Pricing");
    c.createdAt = sys::clock().now();
    return c;
}

// The snapshot is taken on construction, so the keeper has to be made before the run changes a
// setting.
SettingsKeeper::SettingsKeeper() {
    platform::Defaults& d = sys::defaults().standard();
    for (const QString& key : d.keys())
        before_[key] = d.value(key);
}

// Works in two passes: keys the run added are removed, then the old values that now differ are
// written back. Equal values are not written again. keys() returns a list of its own, so removing
// inside the loop does not disturb it.
void SettingsKeeper::restore() {
    platform::Defaults& d = sys::defaults().standard();
    for (const QString& key : d.keys())
        if (!before_.count(key))
            d.remove(key);
    for (const auto& [key, value] : before_)
        if (d.value(key) != value)
            d.set(key, value);
}

// A store in memory, filled once from the real one. Later reads and writes touch only values_,
// each under the mutex, so threads can share it.
class ScratchSettings::Copy : public platform::Defaults {
public:
    explicit Copy(const platform::Defaults& real) : domain_(real.domain()) {
        for (const QString& key : real.keys())
            values_.insert(key, real.value(key));
    }
    QString domain() const override { return domain_; }
    bool contains(const QString& key) const override {
        std::lock_guard hold(mutex_);
        return values_.contains(key);
    }
    QVariant value(const QString& key) const override {
        std::lock_guard hold(mutex_);
        // A missing key gives an invalid QVariant, as QVariantMap does; contains() tells that
        // apart from a stored one.
        return values_.value(key);
    }
    void set(const QString& key, const QVariant& value) override {
        std::lock_guard hold(mutex_);
        values_.insert(key, value);
    }
    void remove(const QString& key) override {
        std::lock_guard hold(mutex_);
        values_.remove(key);
    }
    QStringList keys() const override {
        std::lock_guard hold(mutex_);
        return values_.keys();
    }

private:
    QString domain_;
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    QVariantMap values_;
};

// The copy is made from the real store before this object takes its place, so standard() has
// something to return from the first call on.
ScratchSettings::ScratchSettings() : real_(Platform::current().defaults) {
    copy_ = std::make_unique<Copy>(real_->standard());
    Platform::current().defaults = this;
}

// Puts the real store back only while this object is still the one installed; a store set by
// someone else in the meantime stays.
ScratchSettings::~ScratchSettings() {
    if (Platform::current().defaults == this)
        Platform::current().defaults = real_;
}

platform::Defaults& ScratchSettings::standard() {
    return *copy_;
}

// Only the standard domain is copied. Named domains pass through, here and in removeDomain, so
// changes to them reach the real store.
std::shared_ptr<platform::Defaults> ScratchSettings::domain(const QString& name) {
    return real_->domain(name);
}

void ScratchSettings::removeDomain(const QString& name) {
    real_->removeDomain(name);
}

// The settings go back first, because finish ends the run and nothing after it can be counted on.
void finishRun(SettingsKeeper& keeper, int status) {
    keeper.restore();
    finish(status);
}

} // namespace Debug::detail
