// Capturing a window the program built: the picture of a window on screen, and the
// reason given when there is none to take after all the attempts.
#include "harness/DebugRender.h"
#include "harness/RenderRun.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace {

// A plain window that fills itself with one colour.
class Swatch : public QWidget {
public:
    Swatch() { resize(120, 80); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(200, 60, 30)); }
};

// The line `capture` prints for `window`, and how long it took.
struct Captured {
    QString line;
    qint64 ms;
};
Captured captureLine(const std::function<QWidget*()>& window, const QString& path) {
    QElapsedTimer timer;
    timer.start();
    testing::internal::CaptureStdout();
    Debug::capture(window, path);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    return {out.trimmed(), timer.elapsed()};
}

} // namespace

TEST(RenderCapture, WritesTheWindowOnScreenAndReportsItsSize) {
    TempHome home;
    Swatch window;
    window.show();
    QElapsedTimer shown;
    shown.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(window.windowHandle()->isExposed());
    const QString path = home.file(QStringLiteral("swatch.png"));
    const Captured c = captureLine([&] { return &window; }, path);
    EXPECT_EQ(c.line, QStringLiteral("wrote %1 (120.0, 80.0)").arg(path));
    EXPECT_EQ(render::pngSize(path), QSize(120, 80) * window.devicePixelRatio());
}

// No window at all, or one that is not on screen: eight attempts 0.3 s apart, then the
// reason of the last one, and no file.
TEST(RenderCapture, GivesUpAfterEightAttemptsWithTheLastReason) {
    TempHome home;
    Swatch hidden;
    const QString number = QString::number(quint32(hidden.winId()));
    struct Case {
        const char* what;
        std::function<QWidget*()> window;
        QString reason;
    };
    int calls = 0;
    const Case cases[] = {
        {"no window", [&]() -> QWidget* { return nullptr; }, QStringLiteral("no window")},
        {"hidden window", [&]() -> QWidget* { return &hidden; },
         QStringLiteral("window ") + number + QStringLiteral(" not listed")},
        // The window is asked for on every attempt: the last attempt's reason is the one said.
        {"window that goes away", [&]() -> QWidget* { return ++calls < 8 ? &hidden : nullptr; },
         QStringLiteral("no window")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = home.file(QStringLiteral("lost.png"));
        const Captured got = captureLine(c.window, path);
        EXPECT_EQ(got.line, QStringLiteral("could not capture lost.png ") + c.reason);
        EXPECT_GE(got.ms, 8 * 300 - 50);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(calls, 8);
}
