// The desktop's settings as its settings manager publishes them, on a real X server with
// Debian's xsettingsd: read when it comes, followed as it changes them, forgotten when it
// goes.
#include "WindowManager.h"
#include "platform/x11/XSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

TEST(DesktopSettings, FollowTheManagerAsItComesChangesAndGoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("xsettingsd.conf"));
    ASSERT_TRUE(writeFile(file, "Gtk/EnableAnimations 0\nNet/ThemeName \"Adwaita\"\n"));

    auto settings = platform::x11::XSettings::open();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->managerRunning());
    EXPECT_FALSE(settings->integer("Gtk/EnableAnimations"));

    auto animations = [&] { return settings->integer("Gtk/EnableAnimations"); };
    {
        desktop::SettingsManager manager(file);
        ASSERT_TRUE(manager.start()) << manager.failure().toStdString();
        EXPECT_TRUE(waitFor([&] { return animations() == 0; })) << "a manager that came was not read";
        EXPECT_TRUE(settings->managerRunning());
        EXPECT_FALSE(settings->integer("Net/ThemeName")) << "a string is no integer";

        ASSERT_TRUE(writeFile(file, "Gtk/EnableAnimations 1\n"));
        manager.reload();
        EXPECT_TRUE(waitFor([&] { return animations() == 1; })) << "a change was not seen";
    }
    EXPECT_TRUE(waitFor([&] { return !settings->managerRunning(); })) << "a manager that went is still read";
    EXPECT_FALSE(animations());

    // Another manager later is followed as well.
    ASSERT_TRUE(writeFile(file, "Gtk/EnableAnimations 0\n"));
    desktop::SettingsManager again(file);
    ASSERT_TRUE(again.start()) << again.failure().toStdString();
    EXPECT_TRUE(waitFor([&] { return animations() == 0; }));
}

} // namespace
