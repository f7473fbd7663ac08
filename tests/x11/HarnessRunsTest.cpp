// The scripted harness runs as a developer runs them: the built executable, on the test
// display with the desktop services of a normal launch, and headless where a run needs
// no display.
#include "harness/HarnessRun.h"
#include "platform/x11/XcbConnection.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <optional>

namespace {

using platform::x11::Connection;

enum class Display { x11, headless };

std::string displayName(const ::testing::TestParamInfo<Display>& info) {
    return info.param == Display::x11 ? "x11" : "headless";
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
