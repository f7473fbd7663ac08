// The settings a screenshot run shows its views on: the user's, read as they are, never
// written. Checked against the real settings file backend.
#include "harness/DebugInternal.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/JsonDefaults.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ScratchSettings, TheRunReadsTheSettingsAndLeavesTheFileAndOtherWritersAlone) {
    TempHome home;
    const QString folder = home.file(QStringLiteral("config/snagwise"));
    const QString file = folder + QStringLiteral("/snagwise.json");
    // A file as a person (or an editor) left it: not in our own layout, readable by others.
    QDir().mkpath(folder);
    const QByteArray text = "{\"onboardingStep\": 2, \"tapKey\":\"option\",\n  \"defaultApp\": \"claude\"}\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QFile::Permissions mode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(file, mode));

    for (bool otherWriter : {false, true}) {
        SCOPED_TRACE(otherWriter ? "another copy writes meanwhile" : "nobody else writes");
        FakePlatform fake;
        PlatformScope scope(fake);
        platform::JsonDefaultsStore real(folder, QStringLiteral("snagwise"));
        fake.defaults = &real;
        {
            Debug::detail::ScratchSettings scratch;
            platform::Defaults& shown = Platform::current().defaults->standard();
            EXPECT_EQ(shown.intValue(QStringLiteral("onboardingStep")), 2) << "the views read what is stored";
            EXPECT_EQ(shown.stringValue(QStringLiteral("defaultApp")), QStringLiteral("claude"));
            // What the scenes store: each onboarding step, a selection.
            for (qint64 step = 0; step <= 4; ++step)
                shown.set(QStringLiteral("onboardingStep"), step);
            shown.set(QStringLiteral("lastThreadID"), QStringLiteral("sample"));
            shown.remove(QStringLiteral("defaultApp"));
            EXPECT_EQ(shown.intValue(QStringLiteral("onboardingStep")), 4);
            if (otherWriter) {
                // The running program changes a setting while the run goes on.
                platform::JsonDefaults other(QStringLiteral("snagwise"), file);
                other.set(QStringLiteral("tapKey"), QStringLiteral("shift"));
            }
        }
        EXPECT_EQ(Platform::current().defaults, &real) << "the real settings are back after the run";
        platform::JsonDefaults after(QStringLiteral("snagwise"), file);
        EXPECT_EQ(after.intValue(QStringLiteral("onboardingStep")), 2);
        EXPECT_EQ(after.stringValue(QStringLiteral("defaultApp")), QStringLiteral("claude"));
        EXPECT_FALSE(after.contains(QStringLiteral("lastThreadID")));
        if (otherWriter) {
            EXPECT_EQ(after.stringValue(QStringLiteral("tapKey")), QStringLiteral("shift"))
                << "the other writer's change was lost";
        } else {
            EXPECT_EQ(bytesOf(file), text) << "the file was rewritten";
            EXPECT_EQ(int(QFile::permissions(file) & 0x7077), int(mode & 0x7077))
                << "the file's mode changed";
        }
    }
}
