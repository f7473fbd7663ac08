// The scripted harness runs as a developer runs them: the built executable, on the test
// display with the desktop services of a normal launch, and headless where a run needs
// no display.
#include "WindowManager.h"
#include "harness/HarnessRun.h"
#include "platform/x11/XcbConnection.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <optional>
#include <ostream>

namespace {

using platform::x11::Connection;

enum class Display { x11, headless };

std::string displayName(const ::testing::TestParamInfo<Display>& info) {
    return info.param == Display::x11 ? "x11" : "headless";
}

// How the test's name shows the parameter.
void PrintTo(Display display, std::ostream* out) {
    *out << (display == Display::x11 ? "x11" : "headless");
}

HarnessResult runOn(Display display, HarnessHome& home, const QStringList& args) {
    if (display == Display::x11) {
        home.extra.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        home.extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    return home.run(args);
}

// The rectangle after `head` at the start of a report line: x, y, width, height.
std::optional<QRectF> rectAfter(const QString& line, const QString& head) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\((-?\d+\.\d+), (-?\d+\.\d+), (\d+\.\d+), (\d+\.\d+)\))"));
    if (!line.startsWith(head))
        return std::nullopt;
    const auto m = form.match(line.mid(head.size()));
    if (!m.hasMatch())
        return std::nullopt;
    return QRectF(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                  m.captured(4).toDouble());
}

// The pill's and the review panel's frames that a motion run's first line gives, "reduce
// motion: <reduced> pill (…) review (…)"; neither where the line is not that.
std::pair<std::optional<QRectF>, std::optional<QRectF>> firstFrames(const QString& line, bool reduced) {
    const QRegularExpression head(QStringLiteral(R"(^reduce motion: %1 pill (\(.*\)) review (\(.*\))$)")
                                      .arg(reduced ? QStringLiteral("true") : QStringLiteral("false")));
    const auto m = head.match(line);
    if (!m.hasMatch())
        return {};
    return {rectAfter(m.captured(1), QString()), rectAfter(m.captured(2), QString())};
}

// How a frame line of a motion run shows a panel standing at `r`.
QString atRest(const QRectF& r) {
    return QString::asprintf("%4.0f\u00d7%-4.0f at %4.0f,%4.0f", r.width(), r.height(), r.x(), r.y());
}

// The size of a file that reads as a PNG image; empty for anything else.
QSize pngSize(const QString& path) {
    QImageReader reader(path, "png");
    const QImage image = reader.read();
    return reader.format() == "png" && !image.isNull() ? image.size() : QSize();
}

QPoint pointer(const Connection& c) {
    const auto reply = SNAGWISE_XCB_REPLY(c.get(), query_pointer, xcb_query_pointer(c.get(), c.root()));
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
}

// The settings a user may have when a run starts: selections, a draft, the onboarding's
// step, and values of the other stored kinds.
const QByteArray userSettings =
    R"({"lastThreadID.codex": "t-42", "lastThreadID": "k-7", "onboardingStep": 2, "tapInterval": 0.35,)"
    R"( "newThread.claude": {"$data": "eyJvcGVuSW4iOiJ0ZXJtaW5hbCJ9"}, "hiddenApps": ["codex"]})";

QString settingsFile(const HarnessHome& home) {
    return home.config() + QStringLiteral("/snagwise/snagwise.json");
}

void writeSettings(const HarnessHome& home) {
    QFile file(settingsFile(home));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(userSettings);
}

QByteArray readSettings(const HarnessHome& home) {
    QFile file(settingsFile(home));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class HarnessRuns : public ::testing::TestWithParam<Display> {};

} // namespace

// The pill is dragged by its drag area 150 right and 100 up, and its Review button is
// clicked once, by events handed to the pill's own window: they need no permission and
// never reach the desktop's input stream, so the real pointer stays where it was.
TEST_P(HarnessRuns, DragMovesThePillAndTheClickReachesReviewOnly) {
    std::unique_ptr<Connection> x;
    const QPoint parked(3, 5);
    QPoint was;
    if (GetParam() == Display::x11) {
        x = Connection::open();
        ASSERT_TRUE(x);
        was = pointer(*x);
        xcb_warp_pointer(x->get(), XCB_NONE, x->root(), 0, 0, 0, 0, qint16(parked.x()), qint16(parked.y()));
        xcb_flush(x->get());
        ASSERT_EQ(pointer(*x), parked);
    }
    HarnessHome home;
    const HarnessResult r = runOn(GetParam(), home, {QStringLiteral("--drag-test")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
    EXPECT_TRUE(lines[0] == QStringLiteral("trusted: true") || lines[0] == QStringLiteral("trusted: false"))
        << lines[0].toStdString();
    const auto before = rectAfter(lines[1], QStringLiteral("frame before: "));
    ASSERT_TRUE(before) << lines[1].toStdString();
    // The point 40 in from the left edge lies in the pill's title, a view of the pill.
    static const QRegularExpression hit(QStringLiteral(R"(\) hit at label: [A-Za-z_:]+$)"));
    EXPECT_TRUE(hit.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].endsWith(QStringLiteral(" nil"))) << lines[1].toStdString();
    const auto after = rectAfter(lines[2], QStringLiteral("frame after: "));
    ASSERT_TRUE(after) << lines[2].toStdString();
    // Right and up on screen: up is a larger y in the bottom-left space of the frames.
    EXPECT_DOUBLE_EQ(after->x() - before->x(), 150);
    EXPECT_DOUBLE_EQ(after->y() - before->y(), 100);
    EXPECT_EQ(after->size(), before->size());
    EXPECT_EQ(lines[3], QStringLiteral("Review button clicked"));
    EXPECT_EQ(rectAfter(lines[4], QStringLiteral("frame after click: ")), after) << lines[4].toStdString();
    if (x) {
        EXPECT_EQ(pointer(*x), parked) << "the run moved the desktop's pointer";
        xcb_warp_pointer(x->get(), XCB_NONE, x->root(), 0, 0, 0, 0, qint16(was.x()), qint16(was.y()));
        xcb_flush(x->get());
    }
}

// The script's trace: the first line, the markers in their order with frame lines between
// them that show the pill and the review panel at rest, no line repeating the one before
// it, and the last line; the eight pictures of what the windows draw at their moments.
// The user's selections, drafts and onboarding step are as they were afterwards.
TEST_P(HarnessRuns, MotionTracesTheScriptAndPicturesEachMoment) {
    HarnessHome home;
    writeSettings(home);
    const QString out = home.file(QStringLiteral("motion/shots"));
    const HarnessResult r = runOn(GetParam(), home, {QStringLiteral("--motion-test"), out});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(readSettings(home), userSettings);
    const QStringList lines = r.lines();
    ASSERT_GE(lines.size(), 10) << r.out.toStdString();

    const auto [pill, review] = firstFrames(lines.first(), false);
    ASSERT_TRUE(pill && review) << lines.first().toStdString();
    EXPECT_GT(review->height(), pill->height());
    // Both centred on the display and 24 above the bottom of its visible part.
    EXPECT_NEAR(pill->center().x(), review->center().x(), 1);
    EXPECT_EQ(pill->y(), review->y());

    const QString last = lines.last();
    EXPECT_TRUE(last.startsWith(QStringLiteral("pill visible at end: false frame ("))) << last.toStdString();
    // Ordered out at the pill's place: late reports of the hide's frames do not move it.
    EXPECT_EQ(rectAfter(last, QStringLiteral("pill visible at end: false frame ")), pill)
        << last.toStdString();

    static const QRegularExpression frameLine(
        QStringLiteral(R"(^\d+\.\d\d  [ \d]{3}\d×\d+ * at [ \d-]{3}\d,[ \d-]{3}\d  r=\d+\.\d$)"));
    QStringList markers;
    QString previous;
    bool pillAtRest = false, reviewAtRest = false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QStringLiteral("\u2014 "))) {
            markers << line;
        } else {
            EXPECT_TRUE(frameLine.match(line).hasMatch()) << line.toStdString();
            pillAtRest = pillAtRest || line.contains(atRest(*pill) + QStringLiteral("  r="));
            reviewAtRest = reviewAtRest || line.contains(atRest(*review) + QStringLiteral("  r=16.0"));
        }
        EXPECT_NE(line.mid(7), previous.mid(7)) << "repeated: " << line.toStdString();
        previous = line;
    }
    EXPECT_EQ(markers,
              (QStringList{QStringLiteral("\u2014 pill in"), QStringLiteral("\u2014 pill \u2192 review"),
                           QStringLiteral("\u2014 review \u2192 pill"), QStringLiteral("\u2014 pill out"),
                           QStringLiteral("\u2014 card in"), QStringLiteral("\u2014 card out"),
                           QStringLiteral("\u2014 card gone, visible: false")}));
    EXPECT_TRUE(pillAtRest) << r.out.toStdString();
    EXPECT_TRUE(reviewAtRest) << r.out.toStdString();
    // Frame lines sit between the markers: the panel is sampled all through the script.
    EXPECT_TRUE(frameLine.match(lines[2]).hasMatch()) << lines[2].toStdString();

    const QStringList names{QStringLiteral("1-pill-in-0.2s.png"),  QStringLiteral("2-morph-0.22s.png"),
                            QStringLiteral("3-review.png"),        QStringLiteral("3a-review-0.2s-after.png"),
                            QStringLiteral("4-collapse-0.2s.png"), QStringLiteral("5-pill.png"),
                            QStringLiteral("6-card-in-0.3s.png"),  QStringLiteral("7-card.png")};
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), names);
    auto size = [&](const QString& name) { return pngSize(out + QLatin1Char('/') + name); };
    const QSize pillSize = pill->size().toSize(), reviewSize = review->size().toSize();
    EXPECT_EQ(size(names[2]), reviewSize);
    EXPECT_EQ(size(names[3]), reviewSize);
    EXPECT_EQ(size(names[5]), pillSize);
    // Taken while the panel moves: the pill flying in is no larger than the pill; between
    // the two faces each side lies between theirs.
    const QSize flying = size(names[0]);
    EXPECT_TRUE(!flying.isEmpty() && flying.width() <= pillSize.width() &&
                flying.height() <= pillSize.height())
        << flying.width() << "x" << flying.height();
    const QSize low = pillSize.boundedTo(reviewSize), high = pillSize.expandedTo(reviewSize);
    for (const QString& name : {names[1], names[4]}) {
        const QSize s = size(name);
        EXPECT_TRUE(s.width() >= low.width() && s.height() >= low.height() && s.width() <= high.width() &&
                    s.height() <= high.height())
            << name.toStdString() << " " << s.width() << "x" << s.height();
    }
    // The comment card is 340 wide at rest, and grows from its top edge while it flies in.
    EXPECT_EQ(size(names[7]).width(), 340);
    EXPECT_GT(size(names[7]).height(), 0);
    EXPECT_TRUE(!size(names[6]).isEmpty() && size(names[6]).width() <= 340 &&
                size(names[6]).height() <= size(names[7]).height())
        << size(names[6]).width() << "x" << size(names[6]).height();
}

INSTANTIATE_TEST_SUITE_P(Displays, HarnessRuns, ::testing::Values(Display::x11, Display::headless),
                         displayName);

// A real session starts with the pill, grows into the review panel and ends with no
// floating panel on screen; both pictures are of the whole display.
TEST(HarnessSessionRun, StartReviewEndWithTwoDisplayPictures) {
    HarnessHome home;
    const QString out = home.file(QStringLiteral("session"));
    const HarnessResult r = runOn(Display::x11, home, {QStringLiteral("--session-test"), out});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("started: true "))) << lines[0].toStdString();
    const auto pill = rectAfter(lines[1], QStringLiteral("pill: "));
    ASSERT_TRUE(pill) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].contains(QStringLiteral("), ("))) << "one panel: " << lines[1].toStdString();
    const auto review = rectAfter(lines[2], QStringLiteral("review: "));
    ASSERT_TRUE(review) << lines[2].toStdString();
    EXPECT_FALSE(lines[2].contains(QStringLiteral("), ("))) << "one panel: " << lines[2].toStdString();
    // The same panel grows from the pill's place: taller, on the same bottom edge and centre.
    EXPECT_GT(review->height(), pill->height());
    EXPECT_EQ(review->y(), pill->y());
    EXPECT_NEAR(review->center().x(), pill->center().x(), 1);
    EXPECT_EQ(lines[3], QStringLiteral("ended: false visible panels: none"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("1-pill.png"), QStringLiteral("2-review.png")}));
    for (const QString& name : {QStringLiteral("1-pill.png"), QStringLiteral("2-review.png")})
        EXPECT_EQ(pngSize(out + QLatin1Char('/') + name), QSize(1920, 1080)) << name.toStdString();
}

// Without Accessibility no session starts: the alert the session raises is written out
// and declined instead of waiting for a person, and the script still opens the review
// panel and ends on time.
TEST(HarnessSessionRun, WithoutAccessibilityTheAlertIsDeclinedAndTheRunEnds) {
    HarnessHome home;
    const QString out = home.file(QStringLiteral("session"));
    const HarnessResult r = runOn(Display::headless, home, {QStringLiteral("--session-test"), out});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Snagwise: alert: Snagwise needs Accessibility: ")))
        << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("started: false "));
    EXPECT_EQ(lines[1], QStringLiteral("pill: "));
    EXPECT_TRUE(rectAfter(lines[2], QStringLiteral("review: "))) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("ended: false visible panels: none"));
    for (const QString& name : {QStringLiteral("1-pill.png"), QStringLiteral("2-review.png")})
        EXPECT_FALSE(pngSize(out + QLatin1Char('/') + name).isEmpty()) << name.toStdString();
}

namespace {

// The desktop's reduce-animations setting, for a run of the built program: a settings
// manager publishing `manager` (none: no manager), and GNOME's own key set to `gnome`.
class DesktopMotion {
public:
    DesktopMotion(HarnessHome& home, std::optional<QByteArray> manager, std::optional<bool> gnome) {
        // GLib's key file backend keeps GNOME's settings where the run's config folder is.
        home.extra.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        if (gnome) {
            QDir().mkpath(home.config() + QStringLiteral("/glib-2.0/settings"));
            QFile keyfile(home.config() + QStringLiteral("/glib-2.0/settings/keyfile"));
            if (keyfile.open(QIODevice::WriteOnly))
                keyfile.write(QByteArray("[org/gnome/desktop/interface]\nenable-animations=") +
                              (*gnome ? "true" : "false") + "\n");
        }
        if (manager) {
            const QString file = home.file(QStringLiteral("xsettingsd.conf"));
            QFile conf(file);
            if (conf.open(QIODevice::WriteOnly))
                conf.write(*manager + "\n");
            conf.close();
            manager_ = std::make_unique<desktop::SettingsManager>(file);
            started_ = manager_->start();
        }
    }
    bool ready() const { return !manager_ || started_; }
    QString failure() const { return manager_ ? manager_->failure() : QString(); }

private:
    std::unique_ptr<desktop::SettingsManager> manager_;
    bool started_ = false;
};

// The first line of a motion run, which says whether the desktop asks to reduce motion;
// the run is ended there.
QString motionHead(HarnessHome& home) {
    home.extra.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    home.extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    auto p = home.start({QStringLiteral("--motion-test"), home.file(QStringLiteral("shots"))});
    QByteArray out;
    waitFor(
        [&] {
            out += p->readAllStandardOutput();
            return out.contains('\n') || p->state() == QProcess::NotRunning;
        },
        30000);
    p->kill();
    p->waitForFinished(5000);
    return QString::fromUtf8(out.left(out.indexOf('\n')));
}

TEST(HarnessMotionRun, ReduceMotionIsTheDesktopsSetting) {
    const struct {
        const char* what;
        std::optional<QByteArray> manager;
        std::optional<bool> gnome;
        bool reduced;
    } cases[] = {
        {"no manager, GNOME's key off", std::nullopt, false, true},
        {"no manager, GNOME's key on", std::nullopt, true, false},
        {"a manager with animations on over GNOME's key off", QByteArray("Gtk/EnableAnimations 1"), false,
         false},
        {"a manager that does not say, GNOME's key off", QByteArray("Net/ThemeName \"Adwaita\""), false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HarnessHome home;
        DesktopMotion desktop(home, c.manager, c.gnome);
        ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
        const QString head = motionHead(home);
        EXPECT_TRUE(head.startsWith(c.reduced ? QStringLiteral("reduce motion: true pill ")
                                              : QStringLiteral("reduce motion: false pill ")))
            << head.toStdString();
    }
}

// With the settings manager asking for no animations, every panel stands at its final
// frame from the moment it shows: the pill never flies in, the panel never morphs, and the
// pictures taken mid-way are of the panels at rest.
TEST(HarnessMotionRun, UnderReducedMotionPanelsShowAtTheirFinalFrames) {
    HarnessHome home;
    DesktopMotion desktop(home, QByteArray("Gtk/EnableAnimations 0"), std::nullopt);
    ASSERT_TRUE(desktop.ready()) << desktop.failure().toStdString();
    const QString out = home.file(QStringLiteral("motion/shots"));
    const HarnessResult r = runOn(Display::x11, home, {QStringLiteral("--motion-test"), out});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_GE(lines.size(), 4) << r.out.toStdString();

    const auto [pill, review] = firstFrames(lines.first(), true);
    ASSERT_TRUE(pill && review) << lines.first().toStdString();
    QStringList markers;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QStringLiteral("\u2014 ")))
            markers << line;
        else
            EXPECT_TRUE(line.contains(atRest(*pill)) || line.contains(atRest(*review)))
                << "a frame between the two at rest: " << line.toStdString();
    }
    EXPECT_EQ(markers,
              (QStringList{QStringLiteral("\u2014 pill in"), QStringLiteral("\u2014 pill \u2192 review"),
                           QStringLiteral("\u2014 review \u2192 pill"), QStringLiteral("\u2014 pill out"),
                           QStringLiteral("\u2014 card in"), QStringLiteral("\u2014 card out"),
                           QStringLiteral("\u2014 card gone, visible: false")}));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("pill visible at end: false ")))
        << lines.last().toStdString();

    auto size = [&](const char* name) { return pngSize(out + QLatin1Char('/') + QLatin1String(name)); };
    const QSize pillSize = pill->size().toSize(), reviewSize = review->size().toSize();
    EXPECT_EQ(size("1-pill-in-0.2s.png"), pillSize);
    EXPECT_EQ(size("2-morph-0.22s.png"), reviewSize);
    EXPECT_EQ(size("4-collapse-0.2s.png"), pillSize);
    EXPECT_EQ(size("6-card-in-0.3s.png"), size("7-card.png"));
    EXPECT_EQ(size("7-card.png").width(), 340);
}

} // namespace
