#pragma once
// What a screenshot run (--render-ui) writes and prints, and how the tests read it back:
// the 37 pictures in their order, the report lines, the PNG files' sizes and the user's
// settings before and after.
#include "harness/HarnessRun.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSize>

namespace render {

inline const QStringList panelStates{QStringLiteral("kestrel-running"),
                                     QStringLiteral("kestrel-idle"),
                                     QStringLiteral("codex"),
                                     QStringLiteral("claude-terminal-direct"),
                                     QStringLiteral("claude-terminal-resume"),
                                     QStringLiteral("claude-app"),
                                     QStringLiteral("kestrel-new-picker"),
                                     QStringLiteral("kestrel-new-ready"),
                                     QStringLiteral("codex-new-picker"),
                                     QStringLiteral("codex-new-ready"),
                                     QStringLiteral("claude-new-picker"),
                                     QStringLiteral("claude-new-terminal"),
                                     QStringLiteral("claude-new-app")};

inline const QStringList popoverScenes{
    QStringLiteral("popover-home"),        QStringLiteral("popover-home-session"),
    QStringLiteral("popover-shortcuts"),   QStringLiteral("popover-send-to"),
    QStringLiteral("popover-permissions"), QStringLiteral("popover-general")};

inline const QStringList onboardingScenes{
    QStringLiteral("onboarding-1"),         QStringLiteral("onboarding-1-migrated"),
    QStringLiteral("onboarding-2"),         QStringLiteral("onboarding-2-frame-1"),
    QStringLiteral("onboarding-2-frame-2"), QStringLiteral("onboarding-2-frame-3"),
    QStringLiteral("onboarding-2-frame-4"), QStringLiteral("onboarding-3"),
    QStringLiteral("onboarding-3-allowed"), QStringLiteral("onboarding-4"),
    QStringLiteral("onboarding-5")};

// The pictures that print a line, in the order they are taken (without ".png"); the
// thread-count lines come between "panel" and "card".
inline QStringList reportedPictures() {
    QStringList names{QStringLiteral("pill")};
    for (const QString& s : panelStates)
        names << QStringLiteral("panel-") + s;
    names << QStringLiteral("panel-cleared") << QStringLiteral("panel") << QStringLiteral("card");
    names << popoverScenes << onboardingScenes << QStringLiteral("controls");
    return names;
}

// All 37 files in the order they are written.
inline QStringList allFiles() {
    QStringList files;
    for (const QString& name : reportedPictures())
        files << name + QStringLiteral(".png");
    files << QStringLiteral("icon.png") << QStringLiteral("menubar.png");
    return files;
}

// A PNG file's pixel size; invalid when the file is no readable PNG.
inline QSize pngSize(const QString& path) {
    QImageReader reader(path, "png");
    if (reader.format() != "png")
        return {};
    const QImage image = reader.read();
    return image.isNull() ? QSize() : image.size();
}

// One "wrote" line: the path and the size it reports in points.
struct Wrote {
    QString path;
    QSize points;
};
inline std::optional<Wrote> parseWrote(const QString& line) {
    static const QRegularExpression form(QStringLiteral(R"(^wrote (.+) \((\d+)\.0, (\d+)\.0\)$)"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return Wrote{m.captured(1), QSize(m.captured(2).toInt(), m.captured(3).toInt())};
}

// The settings a person has: a thread picked on two tabs, a draft, an onboarding step
// (when `step` is given) and a default app.
inline QByteArray userSettings(std::optional<int> step) {
    const QByteArray draft = R"({"openIn":"terminal","project":{"name":"mine","path":"/home/me/mine"}})";
    QJsonObject o{{QStringLiteral("lastThreadID"), QStringLiteral("mine")},
                  {QStringLiteral("lastThreadID.claude"), QStringLiteral("theirs")},
                  {QStringLiteral("newThread.codex"),
                   QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(draft.toBase64())}}},
                  {QStringLiteral("defaultApp"), QStringLiteral("claude")},
                  {QStringLiteral("shareUsageStats"), false}};
    if (step)
        o.insert(QStringLiteral("onboardingStep"), *step);
    return QJsonDocument(o).toJson();
}

inline QString settingsFile(const HarnessHome& home) {
    return home.config() + QStringLiteral("/snagwise/snagwise.json");
}

inline void writeSettings(const HarnessHome& home, const QByteArray& json) {
    QFile file(settingsFile(home));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

inline QJsonObject readSettings(const HarnessHome& home) {
    QFile file(settingsFile(home));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The three agent apps' command-line tools where the program looks for them, so all
// three count as installed (and their tabs are shown).
inline void installAgents(const HarnessHome& home) {
    for (const char* tool : {".kestrel/bin/kestrel", ".local/bin/codex", ".local/bin/claude"}) {
        const QString path = home.file(QString::fromLatin1(tool));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The lines a run prints, given the thread-count lines of the apps shown: one "wrote"
// line per picture (matched by path; the size is checked apart), the count lines after
// the opening panel. Fails the test on any difference; returns the reported sizes by file.
inline QMap<QString, QSize> checkLines(const QStringList& lines, const QString& out,
                                       const QStringList& countLines) {
    QStringList expected;
    for (const QString& name : reportedPictures()) {
        if (name == QStringLiteral("card"))
            expected << countLines;
        expected << out + QLatin1Char('/') + name + QStringLiteral(".png");
    }
    QMap<QString, QSize> sizes;
    EXPECT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < std::min(lines.size(), expected.size()); ++i) {
        if (countLines.contains(expected[i])) {
            EXPECT_EQ(lines[i], expected[i]);
            continue;
        }
        const std::optional<Wrote> wrote = parseWrote(lines[i]);
        EXPECT_TRUE(wrote && wrote->path == expected[i])
            << "line " << i << ": " << lines[i].toStdString() << "\nexpected the picture "
            << expected[i].toStdString();
        if (wrote)
            sizes.insert(QFileInfo(wrote->path).fileName(), wrote->points);
    }
    return sizes;
}

// Whether a picture is of a view put in a window of its own (with the room for the
// window's shadow around it), not of a window the program built.
inline bool shotOfView(const QString& file) {
    return !file.startsWith(QStringLiteral("popover-")) && !file.startsWith(QStringLiteral("onboarding-"));
}

// The files of `out` were written in the order of allFiles(), each a PNG at `scale`
// pixels a point of its reported size; the pictures of views also hold `margin` points of
// shadow room on every side.
inline void checkFiles(const QString& out, const QMap<QString, QSize>& sizes, int scale, int margin) {
    QStringList present = QDir(out).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    QStringList want = allFiles();
    want.sort();
    EXPECT_EQ(present, want);
    QDateTime previous;
    for (const QString& name : allFiles()) {
        const QString path = out + QLatin1Char('/') + name;
        const QDateTime written = QFileInfo(path).lastModified();
        EXPECT_TRUE(previous.isNull() || written >= previous) << name.toStdString() << " written too early";
        previous = written;
        const QSize size = pngSize(path);
        EXPECT_TRUE(size.isValid()) << name.toStdString() << " is no PNG";
        if (sizes.contains(name)) {
            const int room = shotOfView(name) ? 2 * margin : 0;
            EXPECT_EQ(size, (sizes.value(name) + QSize(room, room)) * scale) << name.toStdString();
        }
    }
    EXPECT_EQ(pngSize(out + QStringLiteral("/icon.png")), QSize(512, 512));
    EXPECT_EQ(pngSize(out + QStringLiteral("/menubar.png")), QSize(36, 36));
    // The sizes the views are made at.
    EXPECT_EQ(sizes.value(QStringLiteral("controls.png")).width(), 860);
    EXPECT_EQ(sizes.value(QStringLiteral("card.png")).width(), 340);
    for (const QString& name : popoverScenes)
        EXPECT_EQ(sizes.value(name + QStringLiteral(".png")).width(), 344) << name.toStdString();
    for (const QString& name : onboardingScenes)
        EXPECT_EQ(sizes.value(name + QStringLiteral(".png")), QSize(440, 600)) << name.toStdString();
}

} // namespace render
