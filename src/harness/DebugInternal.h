#pragma once
#include "core/Model.h"
#include "platform/Defaults.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

// What the harness's options share; not for use outside src/harness.
namespace Debug::detail {

// Makes the application object once (a headless one when there is no display) and adds
// the real platform's desktop services, for the options that draw, read the desktop or
// need the run loop.
void ensureApplication();

// Runs `task` on a worker thread while the main run loop runs, then ends the process
// with the status the task returns. The task's blocking destination calls stay off the
// main thread, which keeps serving the work they post to it.
[[noreturn]] void runTask(std::function<int()> task);

// The error's text as a user sees it.
QString describe(const std::exception& error);
QString describeCurrent(); // of the exception being handled

// The smallest rectangle with whole-number edges that holds `r`.
QRectF integral(const QRectF& r);

// Runs `step` on the main thread `seconds` from now.
void after(double seconds, std::function<void()> step);

// The main display's visible frame in the bottom-left space; none without a display.
std::optional<QRectF> visibleFrame();

// A picture of one of our windows as it is on screen, or of the part of it given in the
// window's own coordinates. Null when the window system gives none.
QImage grabWindow(QWidget* window, const std::optional<QRect>& part = std::nullopt);
// Writes a PNG file; false when it could not be written.
bool writePng(const QImage& image, const QString& path);
// `folder`/`name`.png, made absolute against the working folder.
QString pngPath(const QString& folder, const QString& name);
// Makes the folder with its parents; a failure shows later, when files are written.
void makeFolder(const QString& folder);

// The demonstration content: one sample page, its thumbnail and comments.
QString samplePage(); // host and "/pricing", no scheme
SizedImage sampleThumb();
FeedbackComment sampleComment(const QString& text, const QString& element);

// Keeps the program's settings as they were before a harness run that shows the real
// views (they may store selections, drafts or the onboarding step): restore() puts every
// value back and removes what the run added.
class SettingsKeeper {
public:
    SettingsKeeper();
    void restore();

private:
    std::map<QString, QVariant> before_;
};

// A run that shows the real views on the user's settings without ever writing them: while
// it lives, the standard domain is a copy in memory of what is stored (other domains are
// the real ones). Whatever the views store (the onboarding step above all) ends with the
// run; the settings file is never rewritten, so it stays as it was, byte for byte and
// mode, and a setting another copy of the program changes meanwhile is not lost.
class ScratchSettings : public platform::DefaultsStore {
public:
    ScratchSettings();           // installs itself as the platform's defaults
    ~ScratchSettings() override; // puts the real ones back
    platform::Defaults& standard() override;
    std::shared_ptr<platform::Defaults> domain(const QString& name) override;
    void removeDomain(const QString& name) override;

private:
    class Copy;
    platform::DefaultsStore* real_;
    std::unique_ptr<Copy> copy_;
};

// Ends the run: the settings as they were, then the process with `status`.
[[noreturn]] void finishRun(SettingsKeeper& keeper, int status);

} // namespace Debug::detail
