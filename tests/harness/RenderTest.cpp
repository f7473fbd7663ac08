// --render-ui on a machine without a display: the pictures are the windows' own drawing,
// one pixel a point, and the floating panels leave room for the shadow they draw.
#include "harness/RenderRun.h"

// With all three agent apps installed and a person's settings in place: every picture in
// order with its line, the three count lines, and the settings exactly as before.
TEST(HarnessRenderUI, WritesEveryPictureInOrderAndKeepsTheSettings) {
    HarnessHome home;
    render::installAgents(home);
    render::writeSettings(home, render::userSettings(2));
    const QJsonObject before = render::readSettings(home);
    ASSERT_FALSE(before.isEmpty());
    QFile settings(render::settingsFile(home));
    ASSERT_TRUE(settings.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions modeBefore = settings.permissions();
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = settings.readAll();
    settings.close();
    const QString out = home.file(QStringLiteral("docs/shots"));
    const HarnessResult r = home.run({QStringLiteral("--render-ui"), out}, 110000);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.exitedNormally);
    const QMap<QString, QSize> sizes =
        render::checkLines(r.lines(), out,
                           {QStringLiteral("Kestrel Code: 3 threads "), QStringLiteral("Codex: 2 threads "),
                            QStringLiteral("Claude Code: 3 threads ")});
    render::checkFiles(out, sizes, 1, 20);
    // The panel pictures are the panel's own size: the pill is the narrow bar.
    EXPECT_LT(sizes.value(QStringLiteral("pill.png")).height(),
              sizes.value(QStringLiteral("panel.png")).height());
    EXPECT_EQ(render::readSettings(home), before);
    // Not even rewritten with the same values: the file is as the person left it.
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), bytesBefore);
    EXPECT_EQ(settings.permissions(), modeBefore);
}

// Nothing can be written and no agent app is installed: the run still prints its lines
// (the only tab shown is Kestrel Code's), ends with status 0 and stores nothing, not even
// the onboarding step it shows.
TEST(HarnessRenderUI, AFolderThatCannotBeMadeStillRunsToTheEnd) {
    HarnessHome home;
    render::writeSettings(home, render::userSettings(std::nullopt));
    const QJsonObject before = render::readSettings(home);
    QFile blocker(home.file(QStringLiteral("taken")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString out = home.file(QStringLiteral("taken/shots"));
    const HarnessResult r = home.run({QStringLiteral("--render-ui"), out}, 110000);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    render::checkLines(r.lines(), out, {QStringLiteral("Kestrel Code: 3 threads ")});
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(render::readSettings(home), before);
    EXPECT_FALSE(render::readSettings(home).contains(QStringLiteral("onboardingStep")));
}
