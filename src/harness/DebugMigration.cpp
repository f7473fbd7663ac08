// The migration's self-test: six scripted cases, each in a throw-away home folder with
// throw-away settings domains, all inside one scratch folder that the test makes and
// removes again. Nothing outside that folder is written or deleted.
#include "core/Migration.h"
#include "core/Settings.h"
#include "harness/Debug.h"
#include "harness/Report.h"
#include "platform/linux/JsonDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Debug {

namespace {

// Drives Migration::run() through its cases and checks the resulting folders and settings.
// runMigrationTest() makes the scratch folder, lets Run::go() play the cases in order, and cleans
// up afterwards. The second and third cases build on what the first left behind; the later ones
// start after a reset(). A failed check is remembered in failed_ and the run goes on, whereas a
// failed set-up throws and ends it. Either way the outcome becomes an exit status, which
// migrationTest() passes to finish().
const QString oldDomain = QStringLiteral("app.snagwise.mac.migration-test.old");
// The former settings are planted in the old domain and the migration writes to this one. Both are
// opened through the Run's own store, which is rooted in the scratch folder.
const QString newDomain = QStringLiteral("app.snagwise.mac.migration-test.new");

// Returns a temporary in most uses here, so its constData() is valid only within the same full
// expression, such as one system call.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failure leaves no
// half-written sample. The parent folder must exist already.
bool writeText(const QString& path, const QString& text) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

// None means the file could not be opened, which keeps a missing file apart from an empty one.
std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Sets or clears the immutable attribute of a file or folder; the system's error text,
// or empty on success.
QString setImmutable(const QString& path, bool on) {
    // O_NOFOLLOW refuses a symbolic link, so the attribute is never changed on a link's target.
    // O_NONBLOCK keeps the open from waiting on a pipe. A missing path simply yields the error
    // text.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    int flags = 0;
    QString error;
    // The current flags are read first and just one bit is changed, so the other attributes of the
    // file survive.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Changing this bit needs a privilege ordinary users lack. The error text is taken before
        // close(), which may overwrite errno.
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd);
    return error;
}

// The folders `path` needs made, outermost first; empty when it exists.
QStringList missingFolders(const QString& path) {
    // With only "/tmp" present, "/tmp/a/b" gives "/tmp/a" and then "/tmp/a/b". Prepending while
    // climbing towards the root is what puts the outermost folder first.
    QStringList missing;
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo::exists(at) && at != QStringLiteral("/")) {
        missing.prepend(at);
        at = QFileInfo(at).path();
    }
    return missing;
}

// A folder holding the moved prompt cannot be moved while the immutable attribute is set;
// where the file system or our privileges do not allow setting it, the move is made to
// fail this way instead, so the copy fallback is still what gets checked.
QString refuseMove(const QString&, const QString&) {
    // EPERM is also what the kernel answers when an immutable folder is renamed, so both ways of
    // refusing the move look alike.
    return QString::fromLocal8Bit(std::strerror(EPERM));
}

// One pass over all cases. The home folder and the settings store both lie under the scratch
// folder, which the caller creates beforehand and removes afterwards.
class Run {
public:
    explicit Run(const QString& scratch)
        : scratch_(scratch), home_(scratch + QStringLiteral("/home")),
          store_(scratch + QStringLiteral("/defaults"), QStringLiteral("app.snagwise.mac.migration-test")) {}

    int go();

private:
    QString at(const QString& rel) const { return home_ + QLatin1Char('/') + rel; }
    bool exists(const QString& rel) const {
        // lstat() does not follow links, so a dangling symbolic link counts as existing and a
        // leftover link is noticed.
        struct stat st;
        return ::lstat(native(at(rel)).constData(), &st) == 0;
    }
    // failed_ is only ever raised here, so a later success cannot hide an earlier failure, and one
    // run reports every check it reaches.
    void check(const QString& label, bool passed) {
        Report::line({passed ? QStringLiteral("  ok  ") : QStringLiteral("  FAIL"), label});
        if (!passed)
            failed_ = true;
    }
    // Empties the scratch folder: the home folder and both test domains.
    void reset() {
        // The attribute has to go first, because the kernel refuses to delete an immutable folder
        // or its entries. Errors are ignored: in most cases the folders are absent or were never
        // locked.
        setImmutable(at(Migration::formerFolder), false);
        setImmutable(at(Migration::newFolder), false);
        QDir(home_).removeRecursively();
        store_.removeDomain(oldDomain);
        store_.removeDomain(newDomain);
    }
    // An empty domain is reported as none, which is how the new-user case tells the migration that
    // there are no former settings. Otherwise the values are copied into a map of their own.
    std::optional<QVariantMap> readOld() {
        const std::shared_ptr<platform::Defaults> old = store_.domain(oldDomain);
        const QStringList keys = old->keys();
        if (keys.isEmpty())
            return std::nullopt;
        QVariantMap values;
        for (const QString& key : keys)
            values.insert(key, old->value(key));
        return values;
    }
    // Resets before throwing, so no immutable attribute is left to block the removal of the
    // scratch folder. The exception is caught in runMigrationTest(), which then reports the
    // failure and returns 1.
    [[noreturn]] void setupFailed(const QString& what) {
        Report::errorLine(QStringLiteral("migration test: ") + what);
        reset();
        throw std::runtime_error("set-up failed");
    }
    // Makes parents as well, and a folder that is already there counts as success.
    bool mkpath(const QString& rel) { return QDir().mkpath(at(rel)); }

    QString scratch_, home_;
    platform::JsonDefaultsStore store_;
    bool failed_ = false;
};

// The order of the cases matters: the run-once case needs the mark set by the first, and the
// both-folders case needs the batch the first one moved. Returns 0 when no check failed, else 1.
int Run::go() {
    const Shortcut sample{3, Shortcut::control | Shortcut::option | Shortcut::command, QStringLiteral("F")};
    const QByteArray sampleBytes = sample.toJson();
    // The sample mixes strings, a number, raw bytes, a nested dictionary and a boolean, so that
    // each kind has to survive the copy. The empty reviewShortcut stands for a cleared shortcut,
    // and askedAccessibility is the one key that must not be carried over.
    const QVariantMap former{
        {QStringLiteral("startMode"), QStringLiteral("doubleTap")},
        {QStringLiteral("tapKey"), QStringLiteral("option")},
        {QStringLiteral("tapInterval"), 0.4},
        {QStringLiteral("holdKey"), QStringLiteral("control")},
        {QStringLiteral("startShortcut"), sampleBytes},
        {QStringLiteral("reviewShortcut"), QByteArray("")},
        {QStringLiteral("lastThreadID"), QStringLiteral("thread-123")},
        {QStringLiteral("panelPositions"),
         QVariantMap{{QStringLiteral("pill-1"), QStringLiteral("{100, 200}")}}},
        {QStringLiteral("askedAccessibility"), true},
    };
    failed_ = false;
    reset();

    // Old install.
    const QString batch = QStringLiteral(".pinback/2026-12-01-120000");
    if (!mkpath(batch) || !writeText(at(batch + QStringLiteral("/prompt.md")), QStringLiteral("old prompt")))
        setupFailed(QStringLiteral("can't write the sample feedback folder in ") + home_);
    {
        // The inner scope drops this handle before readOld() opens the domain again.
        const std::shared_ptr<platform::Defaults> old = store_.domain(oldDomain);
        for (auto it = former.begin(); it != former.end(); ++it)
            old->set(it.key(), it.value());
    }
    std::shared_ptr<platform::Defaults> target = store_.domain(newDomain);
    // Planted to differ from the former "doubleTap", so the later check can tell an overwritten
    // value from one left alone.
    target->set(QStringLiteral("startMode"), QStringLiteral("both"));
    std::optional<Migration::Result> result = Migration::run(home_, readOld(), *target);
    if (!result)
        Report::line({QStringLiteral("old install:"), QStringLiteral("skipped")});
    else
        Report::line({QStringLiteral("old install:"),
                      QStringLiteral("folder ") + result->folder.value_or(QStringLiteral("none")) +
                          QStringLiteral(", copied ") + Report::texts(result->settings)});
    // Captures result by reference, so each call looks at the latest run. When that run was
    // skipped it gives none, which equals no expected word and fails the check.
    auto folder = [&] { return result ? result->folder : std::nullopt; };
    check(QStringLiteral("folder moved"), folder() == QStringLiteral("moved"));
    check(QStringLiteral("old folder gone"), !exists(Migration::formerFolder));
    check(QStringLiteral("prompt in new folder"),
          readText(at(QStringLiteral(".snagwise/2026-12-01-120000/prompt.md"))) ==
              QStringLiteral("old prompt"));
    check(QStringLiteral("tapKey copied"),
          target->stringValue(QStringLiteral("tapKey")) == QStringLiteral("option"));
    check(QStringLiteral("holdKey copied"),
          target->stringValue(QStringLiteral("holdKey")) == QStringLiteral("control"));
    // Exact equality is intended: 0.4 has to come back from the store as the same double.
    check(QStringLiteral("tapInterval copied"), target->doubleValue(QStringLiteral("tapInterval")) == 0.4);
    check(QStringLiteral("startShortcut copied"),
          target->dataValue(QStringLiteral("startShortcut")) == sampleBytes);
    // The value must be present and empty. Absent would mean the cleared shortcut was not copied.
    const std::optional<QByteArray> review = target->dataValue(QStringLiteral("reviewShortcut"));
    check(QStringLiteral("cleared reviewShortcut copied"), review && review->isEmpty());
    check(QStringLiteral("lastThreadID copied"),
          target->stringValue(QStringLiteral("lastThreadID")) == QStringLiteral("thread-123"));
    // Starts false, so a missing dictionary fails. The type is tested as well, because toString()
    // would also convert a value stored as another type.
    bool positions = false;
    if (const auto map = target->dictionaryValue(QStringLiteral("panelPositions"))) {
        positions = map->size() == 1;
        for (auto it = map->begin(); it != map->end(); ++it)
            positions = positions && it.key() == QStringLiteral("pill-1") &&
                        it.value().typeId() == QMetaType::QString &&
                        it.value().toString() == QStringLiteral("{100, 200}");
    }
    check(QStringLiteral("panelPositions copied"), positions);
    check(QStringLiteral("startMode copied over a stray value"),
          target->stringValue(QStringLiteral("startMode")) == QStringLiteral("doubleTap"));
    check(QStringLiteral("askedAccessibility not copied"),
          !target->contains(QStringLiteral("askedAccessibility")));
    // Comparing the optional with true makes a missing key fail just like a stored false.
    check(QStringLiteral("welcome pending"), target->boolValue(Migration::welcomeKey) == true);
    check(QStringLiteral("marked done"), target->boolValue(Migration::migratedKey) == true);

    // Second run: the migration has been marked done.
    if (!mkpath(Migration::formerFolder))
        setupFailed(QStringLiteral("can't make ") + at(Migration::formerFolder));
    // Former settings and an old folder are both on offer here, so only the mark in the target can
    // make the run return none.
    result = Migration::run(home_, former, *target);
    check(QStringLiteral("runs only once"), !result.has_value());
    check(QStringLiteral("second old folder left alone"), exists(Migration::formerFolder));

    // Both folders: the new one holds a batch, so the old one stays where it is.
    target->remove(Migration::migratedKey);
    // With the mark removed, this run goes ahead. The batch from the first case and the old folder
    // made for the second are still there, which gives the two folders this case needs.
    result = Migration::run(home_, std::nullopt, *target);
    check(QStringLiteral("both folders kept"),
          folder() == QStringLiteral("kept") &&
              exists(QStringLiteral(".snagwise/2026-12-01-120000/prompt.md")));

    // Socket only: a new folder holding nothing but the channel socket gives way.
    reset();
    // mknod() creates the socket's directory entry without binding anything, so no listener is
    // needed and the length limit on socket addresses does not apply to a deep scratch path.
    const QString socket = at(Migration::newFolder + QLatin1Char('/') + Migration::socketName);
    if (!mkpath(QStringLiteral(".pinback/s")) ||
        !writeText(at(QStringLiteral(".pinback/s/prompt.md")), QStringLiteral("p")) ||
        !mkpath(Migration::newFolder) || ::mknod(native(socket).constData(), S_IFSOCK | 0600, 0) != 0)
        setupFailed(QStringLiteral("can't make the socket-only folder in ") + home_);
    // Fetched again because reset() removed the domain, and with it the mark and the values of the
    // earlier cases.
    target = store_.domain(newDomain);
    result = Migration::run(home_, std::nullopt, *target);
    check(QStringLiteral("socket-only new folder: moved"),
          folder() == QStringLiteral("moved") && exists(QStringLiteral(".snagwise/s/prompt.md")));

    // New user: nothing to take over.
    reset();
    target = store_.domain(newDomain);
    // reset() deleted the home folder itself, so it is made again, this time empty.
    if (!QDir().mkpath(home_))
        setupFailed(QStringLiteral("can't make ") + home_);
    result = Migration::run(home_, readOld(), *target);
    // A result must exist here, unlike in the run-once case: the migration ran and found nothing,
    // rather than being skipped.
    check(QStringLiteral("new user: nothing found"),
          result && !result->folder && result->settings.isEmpty() && !result->welcome);
    // A missing key and a stored false both pass; only a pending welcome fails.
    check(QStringLiteral("new user: no welcome"), !target->boolValue(Migration::welcomeKey).value_or(false));
    check(QStringLiteral("new user: no folder made"), !exists(Migration::newFolder));

    // Locked old folder: it cannot be moved, so it is copied.
    reset();
    if (!mkpath(QStringLiteral(".pinback/a")) ||
        !writeText(at(QStringLiteral(".pinback/a/prompt.md")), QStringLiteral("x")))
        setupFailed(QStringLiteral("can't write the locked folder's sample in ") + home_);
    // Locked only after the sample is written, since an immutable folder accepts no new entries.
    const QString lockError = setImmutable(at(Migration::formerFolder), true);
    Migration::FileOps& ops = Migration::fileOps();
    // fileOps() hands out a shared object, so its value is saved here and put back straight after
    // the run, before anything else can use the refusing move.
    const Migration::FileOps saved = ops;
    if (!lockError.isEmpty()) {
        Report::errorLine(QStringLiteral("migration test: can't set the immutable attribute (") + lockError +
                          QStringLiteral("); the folder move is made to fail instead"));
        ops.move = &refuseMove;
    }
    target = store_.domain(newDomain);
    result = Migration::run(home_, std::nullopt, *target);
    ops = saved;
    Report::line({QStringLiteral("locked old folder:"), folder().value_or(QStringLiteral("nil"))});
    check(QStringLiteral("copy fallback"), folder() == QStringLiteral("copied"));
    check(QStringLiteral("copied content there"), exists(QStringLiteral(".snagwise/a/prompt.md")));
    // Tells a copy from a move: the prompt must now exist in both folders.
    check(QStringLiteral("old folder still there"), exists(QStringLiteral(".pinback/a/prompt.md")));
    setImmutable(at(Migration::formerFolder), false);
    setImmutable(at(Migration::newFolder), false);

    // Clears the attributes and the sample data, so the caller can delete the scratch folder.
    reset();
    Report::line(
        {failed_ ? QStringLiteral("migration test FAILED") : QStringLiteral("migration test passed")});
    return failed_ ? 1 : 0;
}

} // namespace

// Returns the exit status instead of ending the process. The list of missing folders has to be
// taken before mkpath(), which creates them.
int runMigrationTest(const QString& out) {
    // Only a folder of our own inside `out` is ever written or deleted, and only the
    // folders made to reach `out` are removed again (when they are empty).
    const QStringList made = missingFolders(out);
    if (!QDir().mkpath(out)) {
        Report::errorLine(QStringLiteral("migration test: can't make ") + out);
        Report::line({QStringLiteral("migration test FAILED")});
        return 1;
    }
    // mkdtemp() replaces the six X characters in this buffer with a unique suffix, so the array
    // must be writable and the real folder name is read back from it.
    QByteArray pattern = native(QDir(out).absoluteFilePath(QStringLiteral("migration-test-XXXXXX")));
    // Stays 1 unless go() returns, so an exception or a failed mkdtemp() counts as a failure.
    int status = 1;
    if (::mkdtemp(pattern.data())) {
        const QString scratch = QFile::decodeName(pattern);
        try {
            status = Run(scratch).go();
        } catch (const std::exception&) {
            Report::line({QStringLiteral("migration test FAILED")});
        }
        // Reached after a normal end and after a failed set-up alike; by then the temporary Run
        // and its store are gone.
        QDir(scratch).removeRecursively();
    } else {
        Report::errorLine(QStringLiteral("migration test: can't make a scratch folder in ") + out +
                          QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        Report::line({QStringLiteral("migration test FAILED")});
    }
    // Innermost first, as a parent can only go once its child has. rmdir() refuses a folder that
    // is not empty, so anything else put there meanwhile keeps its folder.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        ::rmdir(native(*it).constData());
    return status;
}

void migrationTest(const QString& out) {
    finish(runMigrationTest(out));
}

} // namespace Debug
