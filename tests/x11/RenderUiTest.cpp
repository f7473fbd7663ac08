// --render-ui on a real X display with a window manager, with and without a compositor:
// every picture is taken from the screen, none is reported as lost, and the floating
// panels' pictures hold the shadow room only while a compositor shows it.
#include "harness/RenderRun.h"
#include "x11/WindowManager.h"

namespace {

struct Desktop {
    const char* name;
    bool compositor;
    int margin; // the shadow room around the floating panels' pictures
};

// How the test's name shows the parameter.
void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

class RenderUiOnX11 : public ::testing::TestWithParam<Desktop> {};

} // namespace

TEST_P(RenderUiOnX11, TakesEveryPictureFromTheScreen) {
    desktop::WindowManager wm;
    ASSERT_TRUE(wm.start()) << wm.failure().toStdString();
    desktop::Compositor cm;
    if (GetParam().compositor) {
        ASSERT_TRUE(cm.start()) << cm.failure().toStdString();
    }

    HarnessHome home;
    home.extra.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(qgetenv("DISPLAY")));
    home.extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    render::installAgents(home);
    render::writeSettings(home, render::userSettings(3));
    const QJsonObject before = render::readSettings(home);
    const QString out = home.file(QStringLiteral("shots"));
    const HarnessResult r = home.run({QStringLiteral("--render-ui"), out}, 110000);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QMap<QString, QSize> sizes =
        render::checkLines(r.lines(), out,
                           {QStringLiteral("Kestrel Code: 3 threads "), QStringLiteral("Codex: 2 threads "),
                            QStringLiteral("Claude Code: 3 threads ")});
    render::checkFiles(out, sizes, 1, GetParam().margin);
    EXPECT_EQ(render::readSettings(home), before);
}

INSTANTIATE_TEST_SUITE_P(Desktops, RenderUiOnX11,
                         ::testing::Values(Desktop{"plain", false, 0}, Desktop{"composited", true, 20}),
                         [](const auto& info) { return std::string(info.param.name); });
