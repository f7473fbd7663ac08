// The real autostart entry in a temporary config folder: what counts as on, and entries
// that the desktop and desktop-file-validate read back as this program's path.
#include "platform/linux/LinuxBasics.h"
#include "support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <glib.h>

namespace {

using Status = platform::LoginItem::Status;

// Each test gets a new fixture, so each one starts with an empty config folder. The members are
// built before the constructor body runs, so home_.path() is ready when the variable is set; the
// destructor body puts the old value back before home_ is destroyed.
class AutostartTest : public ::testing::Test {
protected:
    AutostartTest() : old_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", home_.path().toUtf8()); }
    ~AutostartTest() override { qputenv("XDG_CONFIG_HOME", old_); }

    QString entry() const { return home_.file(QStringLiteral("autostart/snagwise.desktop")); }
    // Opening with WriteOnly cuts off whatever the file held before, so each case starts from its
    // own text alone. The QFile closes as the function returns, which puts the bytes on disk
    // before status() looks at them. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void writeEntry(const QByteArray& text) {
        QDir().mkpath(home_.file(QStringLiteral("autostart")));
        QFile f(entry());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file and an empty one both give an empty array, so a test that cares about
    // existence asks QFile::exists instead.
    QByteArray readEntry() const {
        QFile f(entry());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempHome home_;
    QByteArray old_;
};

// The program the entry starts, read as the desktop reads it: the string value unescaped,
// field codes expanded ("%%" is "%"), the command line split into arguments.
QStringList startedCommand(const QString& path) {
    QStringList argv;
    GKeyFile* file = g_key_file_new();
    // If loading, the key lookup or the splitting fails, argv stays empty; the caller's comparison
    // then fails instead of the helper crashing.
    if (g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_NONE, nullptr)) {
        // This undoes the first of two layers of escaping, the key file's own; g_shell_parse_argv
        // undoes the second, the quoting. One backslash of a path, written as four inside double
        // quotes, comes out as two here and as one after the split.
        if (gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
            gint argc = 0;
            gchar** parts = nullptr;
            if (g_shell_parse_argv(exec, &argc, &parts, nullptr)) {
                // "%%" is folded after the split, argument by argument: "/home/u/100%%/snagwise"
                // becomes "/home/u/100%/snagwise".
                for (int i = 0; i < argc; ++i)
                    argv << QString::fromUtf8(parts[i]).replace(QStringLiteral("%%"), QStringLiteral("%"));
                g_strfreev(parts);
            }
            g_free(exec);
        }
    }
    g_key_file_free(file);
    return argv;
}

} // namespace

TEST_F(AutostartTest, AnEntrySwitchedOffCountsAsOffAndTurningItOnRewritesItEnabled) {
    // The item has an absolute path while the entries below say Exec=snagwise, so the status
    // depends on the switches in the entry and not on a matching command. One item serves all
    // cases, so it must look at the file anew on each status() call.
    platform::AutostartLoginItem item(QStringLiteral("/usr/bin/snagwise"));
    EXPECT_EQ(item.status(), Status::notRegistered);
    // Either switch alone turns the entry off, and neither needs to be present for it to be on.
    // Hidden counts only inside [Desktop Entry], and "Hidden = true" with spaces counts too, so a
    // plain search for "Hidden=true" would get both of the last two cases wrong.
    const struct {
        const char* name;
        QByteArray text;
        Status status;
    } cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nExec=snagwise\n", Status::enabled},
        {"hidden", "[Desktop Entry]\nType=Application\nExec=snagwise\nHidden=true\n", Status::notRegistered},
        {"GNOME's switch off", "[Desktop Entry]\nExec=snagwise\nX-GNOME-Autostart-enabled=false\n",
         Status::notRegistered},
        {"both on", "[Desktop Entry]\nExec=snagwise\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
         Status::enabled},
        {"spaces round the equals", "[Desktop Entry]\nExec=snagwise\nHidden = true\n", Status::notRegistered},
        {"hidden in another group", "[Desktop Entry]\nExec=snagwise\n[Desktop Action x]\nHidden=true\n",
         Status::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(c.text);
        EXPECT_EQ(item.status(), c.status);
        if (c.status == Status::enabled)
            continue;
        // Registering must replace the entry that is off, not just find a file there and leave it.
        // Even Hidden=false would fail the check below, since the word may not occur at all.
        item.registerApp();
        EXPECT_EQ(item.status(), Status::enabled) << "turning it on leaves it off";
        const QByteArray written = readEntry();
        EXPECT_FALSE(written.contains("Hidden")) << written.constData();
        EXPECT_TRUE(written.contains("X-GNOME-Autostart-enabled=true\n"));
    }
    // The last case left an enabled entry on disk, so there is something to remove. Turning off
    // deletes the file rather than marking it hidden.
    item.unregisterApp();
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_FALSE(QFile::exists(entry()));
}

TEST_F(AutostartTest, EveryProgramPathGivesAValidEntryThatStartsThatPath) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is missing";
    // Each path strains a different rule: a space splits arguments, a percent sign starts a field
    // code, and quotes, backslash, dollar, backtick and the other shell characters need quoting.
    // Tab and the accented letter test the key file's own encoding.
    const QString paths[] = {
        QStringLiteral("/usr/bin/snagwise"),
        QStringLiteral("/opt/Snag wise/bin/snagwise"),
        QStringLiteral("/home/u/100%/snagwise"),
        QStringLiteral("/home/u/%f %U/snagwise"),
        QStringLiteral("/home/u/back\\slash/snagwise"),
        QStringLiteral("/home/u/\"quoted\"/snagwise"),
        QStringLiteral("/home/u/it's/snagwise"),
        QStringLiteral("/home/u/$HOME`id`/snagwise"),
        QStringLiteral("/home/u/a;b|c&d>e<f~g*h?i#j(k)/snagwise"),
        QStringLiteral("/home/u/tab\there/snagwise"),
        QStringLiteral("/home/u/caf\u00e9/snagwise"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        platform::AutostartLoginItem item(path);
        item.registerApp();
        ASSERT_EQ(item.status(), Status::enabled);
        QProcess validate;
        // Both output channels are merged so that readAll() sees the validator's messages
        // whichever one it writes to.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry()});
        // The exit code means something only once the process has finished, so a failed start or a
        // run over ten seconds ends the test here.
        ASSERT_TRUE(validate.waitForFinished(10000));
        const QString said = QString::fromUtf8(validate.readAll());
        EXPECT_EQ(validate.exitCode(), 0) << said.toStdString() << readEntry().constData();
        EXPECT_FALSE(said.contains(QStringLiteral("error"), Qt::CaseInsensitive)) << said.toStdString();
        // The list must hold exactly one argument: "/opt/Snag wise/bin/snagwise" without quotes
        // would come back as two.
        EXPECT_EQ(startedCommand(entry()), QStringList{path}) << readEntry().constData();
    }
}
