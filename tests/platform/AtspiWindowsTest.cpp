// Which accessible window stands for the X window under the pointer, and in what units it
// reports its frames, over the toolkits' ways of reporting them.
#include "platform/atspi/AtspiWindows.h"

#include <gtest/gtest.h>

using platform::atspi::matchWindow;
using platform::atspi::visibleText;
using platform::atspi::WindowCandidate;
using platform::atspi::WindowTarget;

namespace {

// Without a children rectangle the candidate offers only its own frame and name to match by.
WindowCandidate window(QRect frame, QString name = {}, std::optional<QRect> children = std::nullopt) {
    return {frame, children, std::move(name)};
}

} // namespace

TEST(AtspiWindows, MatchesInTheToolkitsUnits) {
    // A width and height of -1 make an invalid rectangle, so it can't be mistaken for a real frame
    // at the origin.
    const QRect none(-1, -1, -1, -1); // Java's frames
    struct Case {
        const char* what;
        std::vector<WindowCandidate> candidates;
        WindowTarget target;
        // Indices of the candidates that the callback below reports as active.
        std::vector<int> active;
        int index; // -1: none
        // Device pixels per unit of the reported frame. It comes from comparing the sizes, not
        // from the target's scale: 640 reported against 1280 on screen is 2.0 even where the
        // display's scale is 1.0.
        double ratio;
        // Added to a reported position before multiplying by the ratio, so it is in the toolkit's
        // units: (0 + 300) * 2 = 600 for the logical case. With a shadow, the smaller frame is
        // centred in the window: 300 + (800 - 780) / 2 = 310.
        QPoint offset;
    };
    // Lying over the target is not enough to match. The main window covers the whole dialog and is
    // active, yet the dialog wins because its own frame fits. In the last row the frames share 110
    // by 110 = 12100 of 120000 square pixels, about a tenth, so nothing matches. A title can stand
    // in for missing extents or settle a tie between equal frames, but can't rescue a frame that
    // lies elsewhere.
    const Case cases[] = {
        {"device pixels (Qt) on a 2x screen",
         {window({200, 100, 800, 600})},
         {{200, 100, 800, 600}, {}, 2.0},
         {},
         0,
         1.0,
         {}},
        {"logical pixels (GTK 3 under GDK_SCALE=2)",
         {window({100, 50, 1366, 741})},
         {{200, 100, 2732, 1482}, {}, 2.0},
         {},
         0,
         2.0,
         {}},
        {"logical pixels where the program scales and this display does not",
         {window({100, 50, 640, 480})},
         {{200, 100, 1280, 960}, {}, 1.0},
         {},
         0,
         2.0,
         {}},
        {"relative to the window (GTK 4), its shadow around it",
         {window({0, 0, 780, 580})},
         {{300, 200, 800, 600}, {}, 1.0},
         {},
         0,
         1.0,
         {310, 210}},
        {"relative to the window in logical pixels",
         {window({0, 0, 800, 600})},
         {{600, 400, 1600, 1200}, {}, 2.0},
         {},
         0,
         2.0,
         {300, 200}},
        {"the dialog over the main window",
         {window({0, 0, 1000, 700}, "Main"), window({300, 200, 400, 200}, "Save")},
         {{300, 200, 400, 200}, {}, 1.0},
         {0},
         1,
         1.0,
         {}},
        {"a frame without extents, by its children",
         {window({0, 0, 1000, 700}, "Other"), window(none, "Form", QRect(50, 80, 400, 300))},
         {{50, 60, 400, 320}, {}, 1.0},
         {},
         1,
         1.0,
         {}},
        {"a frame without extents or children, by the title",
         {window({900, 0, 300, 200}, "Other"), window(none, "Form")},
         {{50, 60, 400, 320}, QStringLiteral("Form"), 1.0},
         {},
         1,
         1.0,
         {}},
        {"a window elsewhere with the title is not the one",
         {window({900, 0, 300, 200}, "Form")},
         {{50, 60, 400, 320}, QStringLiteral("Form"), 1.0},
         {},
         -1,
         1.0,
         {}},
        {"two windows at one frame, neither active: the title decides",
         {window({0, 0, 1920, 1080}, "Docs - Chromium"), window({0, 0, 1920, 1080}, "Mail - Chromium")},
         {{0, 0, 1920, 1080}, QStringLiteral("Mail - Chromium"), 1.0},
         {},
         1,
         1.0,
         {}},
        {"the title before the active state",
         {window({0, 0, 1920, 1080}, "Docs - Chromium"), window({0, 0, 1920, 1080}, "Mail - Chromium")},
         {{0, 0, 1920, 1080}, QStringLiteral("Docs - Chromium"), 1.0},
         {1},
         0,
         1.0,
         {}},
        {"one title for both: the active one",
         {window({0, 0, 1920, 1080}, "New Tab"), window({0, 0, 1920, 1080}, "New Tab")},
         {{0, 0, 1920, 1080}, QStringLiteral("New Tab"), 1.0},
         {1},
         1,
         1.0,
         {}},
        {"less than half shared",
         {window({10, 10, 400, 300})},
         {{300, 200, 400, 300}, {}, 1.0},
         {},
         -1,
         1.0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto match = matchWindow(c.candidates, c.target, [&](int i) {
            return std::find(c.active.begin(), c.active.end(), i) != c.active.end();
        });
        // Rows that expect no match stop here, so their ratio and offset are never compared.
        if (c.index < 0) {
            EXPECT_FALSE(match);
            continue;
        }
        // This has to be an assertion that ends the test, because the lines after it read through
        // the optional.
        ASSERT_TRUE(match);
        EXPECT_EQ(match->index, c.index);
        EXPECT_DOUBLE_EQ(match->ratio, c.ratio);
        EXPECT_EQ(match->offset, c.offset);
    }
}

// Hypertext containers in web pages give one U+FFFC per embedded element as their text.
TEST(AtspiWindows, EmbeddedObjectsAreNoText) {
    const QString object(QChar(0xFFFC));
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // Text with nothing left once the objects and outer spaces are gone gives no value, not an
    // empty string. Taking the object out of "in the", object, "guide" leaves a space on each
    // side, and these become one. Text without objects keeps its double spaces and tabs, so the
    // tidying must not be applied to it.
    const Case cases[] = {
        {object.repeated(5), std::nullopt},
        {QStringLiteral(" ") + object + QStringLiteral("\n") + object, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("Sign in ") + object, QStringLiteral("Sign in")},
        {QStringLiteral("More in the ") + object + QStringLiteral(" guide"),
         QStringLiteral("More in the guide")},
        {QStringLiteral("Two  spaces\tkept"), QStringLiteral("Two  spaces\tkept")},
        {QStringLiteral("Total"), QStringLiteral("Total")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleText(c.text), c.expected) << c.text.toStdString();
}
