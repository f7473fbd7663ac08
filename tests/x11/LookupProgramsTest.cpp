// The element lookup against other toolkits' programs as users run them: GTK 3 at twice
// the scale (its frames in logical pixels), Chromium's web content (controls with text
// inside, containers whose text is a run of object characters), and Java Swing through the
// ATK wrapper (a frame without extents, panes that answer a point with themselves).
#include "AccessibleTree.h"
#include "LookupDesktop.h"
#include "ToolkitProgram.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProgramLookup : public ::testing::Test, protected LookupDesktop {
protected:
    // The element of the program's window with the role and name, once its tree has it,
    // reached from a point inside the window.
    platform::AXElementRef element(const Program& program, const ScreenWindow& window, const QString& role,
                                   const QString& name) {
        platform::AXElementRef found;
        const QPointF inside = window.bounds.center();
        waitFor(
            [&] {
                ElementInfo::wake(program.pid(), QStringLiteral("org.chromium.Chromium"));
                const auto hit =
                    ax->elementAt(ax->applicationElement(program.pid()), float(inside.x()), float(inside.y()),
                                  platform::AXWindowHint(window.bounds, window.title));
                if (hit.error != platform::AXError::success)
                    return false;
                found = tree::find(*ax, tree::windowOf(*ax, hit.element), role, name);
                return found != nullptr;
            },
            30000);
        return found;
    }
};

// GTK 3 under GDK_SCALE=2 on a 3840x2160 screen gives its frames in logical pixels, half
// of the X window's: the button is found where it is, and a click where its frame says it
// is lands on it.
TEST_F(ProgramLookup, Gtk3AtTwiceTheScale) {
    ASSERT_NO_FATAL_FAILURE(open(2.0, QStringLiteral("3840x2160x24")));
    Program demo;
    QProcessEnvironment env;
    env.insert(QStringLiteral("GDK_SCALE"), QStringLiteral("2"));
    ASSERT_TRUE(demo.start(QStringLiteral("gtk3-demo"), {}, env))
        << "gtk3-demo is not installed (gtk-3-examples)";
    const auto window = demo.window({});
    ASSERT_TRUE(window) << "the demo's window did not come up";
    ASSERT_GT(window->bounds.width(), 500) << "the window list is not in points of a 2x screen";

    const platform::AXElementRef close =
        element(demo, *window, QStringLiteral("AXButton"), QStringLiteral("Close"));
    ASSERT_TRUE(close) << "the demo's tree has no Close button";
    const auto frame = tree::frameOf(*ax, close);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(window->bounds.contains(*frame)) << "the button's frame lies outside its window";

    const QPointF onClose = frame->center();
    const QList<AXLevel> chain = tree::lookup(onClose, demo.pid());
    ASSERT_FALSE(chain.isEmpty()) << "nothing found at the Close button";
    EXPECT_EQ(chain.first().role, QStringLiteral("button"));
    EXPECT_EQ(chain.first().name, QStringLiteral("Close"));
    EXPECT_TRUE(chain.first().frame.contains(onClose));
    EXPECT_EQ(chain.first().frame, *frame);

    // The X server counts device pixels: twice the points.
    xtest::move(*connection, (onClose * 2).toPoint());
    xtest::button(*connection, 1, true);
    xtest::button(*connection, 1, false);
    EXPECT_TRUE(waitFor([&] { return !demo.running(); }, 10000))
        << "the click at the button's frame missed it";
}

// A page with a form, a button and a link in Chromium.
class Chromium : public Program {
public:
    bool start(const QString& profile) {
        const QString page =
            QDir(QStringLiteral(SNAGWISE_SOURCE_DIR)).filePath(QStringLiteral("tests/fixtures/form.html"));
        QStringList arguments{QStringLiteral("--user-data-dir=") + profile,
                              QStringLiteral("--no-first-run"),
                              QStringLiteral("--no-default-browser-check"),
                              QStringLiteral("--disable-gpu"),
                              QStringLiteral("--no-sandbox"),
                              QStringLiteral("--force-renderer-accessibility"),
                              QStringLiteral("--ozone-platform=x11"),
                              QStringLiteral("--password-store=basic"),
                              QStringLiteral("--window-position=60,60"),
                              QStringLiteral("--window-size=1000,700"),
                              QUrl::fromLocalFile(page).toString()};
        for (const char* name : {"chromium", "chromium-browser"})
            if (Program::start(QString::fromLatin1(name), arguments))
                return true;
        return false;
    }
};

TEST_F(ProgramLookup, ChromiumNamesTheControlNotTheTextInIt) {
    ASSERT_NO_FATAL_FAILURE(open(1.0));
    QTemporaryDir profile;
    Chromium browser;
    ASSERT_TRUE(browser.start(profile.path())) << "chromium is not installed";
    const auto window = browser.window(QStringLiteral("Sign up"), 60000);
    ASSERT_TRUE(window) << "the page's window did not come up";

    struct Case {
        const char* role; // as the tree names it
        const char* name;
        const char* label; // the innermost level
    };
    const Case cases[] = {
        {"AXButton", "Send the form", "button \"Send the form\" #send"},
        {"AXLink", "guide to signing up", "link \"guide to signing up\" #more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const platform::AXElementRef control =
            element(browser, *window, QString::fromLatin1(c.role), QString::fromLatin1(c.name));
        ASSERT_TRUE(control) << "the page's tree has no such control";
        const auto frame = tree::frameOf(*ax, control);
        ASSERT_TRUE(frame);
        QList<AXLevel> chain;
        waitFor(
            [&] {
                chain = tree::lookup(frame->center(), browser.pid());
                return !chain.isEmpty() && chain.first().label() == QString::fromUtf8(c.label);
            },
            5000);
        ASSERT_FALSE(chain.isEmpty());
        EXPECT_EQ(chain.first().label().toStdString(), c.label) << "not the control itself";
        EXPECT_EQ(chain.first().frame, *frame);
        // The form and paragraphs around the controls hold only object characters as text.
        for (const AXLevel& level : chain)
            EXPECT_FALSE(level.label().contains(QChar(0xFFFC))) << level.label().toStdString();
        const auto summary = ElementInfo::summary(chain);
        ASSERT_TRUE(summary.text);
        EXPECT_TRUE(summary.text->contains(QStringLiteral("web page"))) << summary.text->toStdString();
        EXPECT_TRUE(summary.url && summary.url->endsWith(QStringLiteral("form.html")));
    }
}

// A Swing form through the ATK wrapper, which reports where its button is on screen.
class SwingForm : public Program {
public:
    bool start(const QStringList& arguments = {}) {
        const QString source = QDir(QStringLiteral(SNAGWISE_SOURCE_DIR))
                                   .filePath(QStringLiteral("tests/fixtures/SwingForm.java"));
        return Program::start(QStringLiteral("java"),
                              QStringList{QStringLiteral("-cp"),
                                          QStringLiteral("/usr/share/java/java-atk-wrapper.jar"),
                                          QStringLiteral("-Djava.library.path=/usr/lib/x86_64-linux-gnu/jni"),
                                          QStringLiteral("-Djavax.accessibility.assistive_technologies="
                                                         "org.GNOME.Accessibility.AtkWrapper"),
                                          source} +
                                  arguments);
    }
    // The frame of the button the form reports, once it shows.
    std::optional<QRect> button() {
        QRect frame;
        if (!waitFor(
                [&] {
                    const QList<QByteArray> words = output().trimmed().split(' ');
                    if (words.size() != 5 || words[0] != "ready")
                        return false;
                    frame = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
                    return true;
                },
                30000))
            return std::nullopt;
        return frame;
    }
};

// The frame reports no extents and its panes answer a point with themselves: the lookup
// still names the button where the form says it is.
TEST_F(ProgramLookup, SwingFormButtonIsFound) {
    ASSERT_NO_FATAL_FAILURE(open(1.0));
    SwingForm form;
    ASSERT_TRUE(form.start()) << "java is not installed (openjdk-17-jdk, libatk-wrapper-java-jni)";
    const auto button = form.button();
    ASSERT_TRUE(button) << "the form did not come up";
    ASSERT_TRUE(form.window(QStringLiteral("Swing Form")));

    QList<AXLevel> chain;
    waitFor(
        [&] {
            chain = tree::lookup(QRectF(*button).center(), form.pid());
            return !chain.isEmpty() && chain.first().role == QStringLiteral("button");
        },
        15000);
    ASSERT_FALSE(chain.isEmpty()) << "nothing found at the button";
    EXPECT_EQ(chain.first().label().toStdString(), "button \"Submit\"");
    EXPECT_EQ(chain.first().frame, QRectF(*button));
}

// Two forms of one program at one place, neither active: the element comes from the one
// on top, told from the other by its title, whichever of the two is on top.
TEST_F(ProgramLookup, StackedWindowsOfOneProgramGiveTheTopOnesElement) {
    ASSERT_NO_FATAL_FAILURE(open(1.0));
    SwingForm form;
    ASSERT_TRUE(form.start({QStringLiteral("stacked")}))
        << "java is not installed (openjdk-17-jdk, libatk-wrapper-java-jni)";
    const auto button = form.button(); // "Send", narrower than "Submit" at the same place
    ASSERT_TRUE(button) << "the forms did not come up";
    ASSERT_TRUE(form.window(QStringLiteral("Second form")));
    const QPointF onBoth(button->left() + 10, QRectF(*button).center().y());
    Program elsewhere;
    ASSERT_TRUE(
        elsewhere.start(QStringLiteral("xmessage"),
                        {QStringLiteral("-title"), QStringLiteral("Elsewhere"), QStringLiteral("-geometry"),
                         QStringLiteral("+1300+700"), QStringLiteral("Elsewhere")}))
        << "xmessage is not installed (x11-utils)";

    struct Step {
        const char* raise; // the window brought to the top first
        const char* label;
    };
    for (const Step& step : {Step{"Second form", "button \"Send\""}, Step{"Swing Form", "button \"Submit\""},
                             Step{"Second form", "button \"Send\""}}) {
        SCOPED_TRACE(step.raise);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--name"),
                           QStringLiteral("^") + QString::fromLatin1(step.raise) + QStringLiteral("$"),
                           QStringLiteral("windowactivate"), QStringLiteral("--sync")});
        ASSERT_TRUE(waitFor([&] {
            const auto top = WindowList::top(onBoth);
            return top && top->title == QString::fromLatin1(step.raise);
        })) << "the window did not come to the top";
        // Another program's window, away from the forms, takes the focus: neither form is active.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Elsewhere$"),
                           QStringLiteral("windowactivate"), QStringLiteral("--sync")});

        QList<AXLevel> chain;
        waitFor(
            [&] {
                chain = tree::lookup(onBoth, form.pid());
                return !chain.isEmpty() && chain.first().label() == QString::fromUtf8(step.label);
            },
            10000);
        ASSERT_FALSE(chain.isEmpty()) << "nothing found at the button";
        EXPECT_EQ(chain.first().label().toStdString(), step.label) << "the element of the form underneath";
    }
}

} // namespace
