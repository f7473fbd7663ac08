// The developer options that read the real desktop, run as a developer would: the built
// executable beside a window of another program.
#include "DesktopFixture.h"
#include "harness/HarnessRun.h"

#include <QRegularExpression>

namespace {

// A harness run on the test display, with the desktop services of a normal launch.
HarnessResult runOnDisplay(HarnessHome& home, const QStringList& args) {
    home.extra.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    home.extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return home.run(args);
}

QString probeLine(const HarnessResult& r, const QString& head) {
    for (const QString& line : r.lines())
        if (line.startsWith(head))
            return line;
    return {};
}

} // namespace

// The probe over a button of another program names the program, lists the chain with
// the button first and ends with the comment card's element lines for it.
TEST(HarnessProbe, OverAnotherProgramsButtonPrintsTheChainAndItsCrumb) {
    TestWindow window;
    ASSERT_TRUE(window.start()) << "the test window did not come up";
    HarnessHome home;
    const QPointF onButton = QRectF(window.button()).center();
    const QStringList args{QStringLiteral("--ax-probe"), QString::number(onButton.x()),
                           QString::number(onButton.y())};

    // The window's program registers with the accessibility bus on its own time.
    HarnessResult r;
    ASSERT_TRUE(waitFor(
        [&] {
            r = runOnDisplay(home, args);
            return probeLine(r, QStringLiteral("crumb: [\"button")).size() > 0;
        },
        30000))
        << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.status, 0);
    const QStringList lines = r.lines();
    ASSERT_GE(lines.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(lines[0] == QStringLiteral("trusted: true") || lines[0] == QStringLiteral("trusted: false"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("app: ")) &&
                lines[1].endsWith(QStringLiteral(" pid: %1").arg(window.pid())))
        << lines[1].toStdString();

    // The element at the point first, with its frame made whole and no page address.
    const QRect b = window.button();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(" (%1.0, %2.0, %3.0, %4.0) button \"Press me\"")
                                      .arg(b.x())
                                      .arg(b.y())
                                      .arg(b.width())
                                      .arg(b.height())))
        << lines[2].toStdString();

    const QString crumb = lines.back();
    EXPECT_TRUE(crumb.startsWith(QStringLiteral("crumb: [\"button \u201cPress me\u201d\"")))
        << crumb.toStdString();
    // At most three element lines.
    EXPECT_LE(crumb.count(QRegularExpression(QStringLiteral("\"(, |\\])"))), 3) << crumb.toStdString();
}

// Over the bare desktop no window of any program holds the point.
TEST(HarnessProbe, OverNoWindowSaysSo) {
    HarnessHome home;
    const HarnessResult r =
        runOnDisplay(home, {QStringLiteral("--ax-probe"), QStringLiteral("1910"), QStringLiteral("1070")});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines().size(), 2) << r.out.toStdString();
    EXPECT_EQ(r.lines()[1], QStringLiteral("no window at point"));
}
