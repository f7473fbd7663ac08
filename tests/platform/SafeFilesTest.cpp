/*
 * File helpers are tried on paths where a plain open would block, never end or change someone
 * else's file. The readers accept only regular files, directly or through a link, and stop at a
 * byte limit. replaceFile puts a new file at the path instead of writing into what is there, so a
 * link's target stays untouched.
 */
#include "platform/SafeFiles.h"
#include "support/HostileFiles.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace files = platform::files;
using Status = files::ReadResult::Status;

TEST(SafeFiles, ReadersTakeOnlyRegularFilesAndStopAtTheLimit) {
    TempHome home;
    ASSERT_TRUE(hostile::writeFile(home.file("small"), "0123456789"));
    ASSERT_TRUE(hostile::makeFifo(home.file("fifo")));
    ASSERT_TRUE(hostile::makeLink("/dev/zero", home.file("zero")));
    ASSERT_TRUE(hostile::makeLink(home.file("small"), home.file("link")));
    // The file is 64 MiB, far above the limit of 10 bytes, but takes almost no space on disk.
    ASSERT_TRUE(hostile::makeSparse(home.file("huge"), qint64(64) << 20));
    QDir().mkpath(home.file("folder"));
    // "huge" tells the two readers apart: readWhole refuses it for its size, while readHead takes
    // its first four bytes, which are zeros because holes in a sparse file read as zeros.
    const struct {
        const char* name;
        Status whole; // readWhole with a limit of 10 bytes
        Status head;  // readHead of 4 bytes
        QByteArray headData;
    } cases[] = {
        {"small", Status::ok, Status::ok, "0123"},
        {"link", Status::ok, Status::ok, "0123"}, // a link to a regular file is read through
        {"fifo", Status::notRegular, Status::notRegular, {}},
        {"zero", Status::notRegular, Status::notRegular, {}},
        {"folder", Status::notRegular, Status::notRegular, {}},
        {"huge", Status::tooLarge, Status::ok, QByteArray(4, '\0')},
        {"missing", Status::missing, Status::missing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(c.name);
        EXPECT_EQ(files::readWhole(path, 10).status, c.whole);
        const files::ReadResult head = files::readHead(path, 4);
        EXPECT_EQ(head.status, c.head);
        EXPECT_EQ(head.data, c.headData);
        // Too large still means regular: the size is a separate question from the kind of file.
        EXPECT_EQ(files::isRegularFile(path), c.whole == Status::ok || c.whole == Status::tooLarge);
    }
    // The limit is inclusive: the file has 10 bytes, so 10 reads it all and 9 refuses it.
    EXPECT_EQ(files::readWhole(home.file("small"), 9).status, Status::tooLarge);
    EXPECT_EQ(files::readWhole(home.file("small"), 10).data, "0123456789");
}

TEST(SafeFiles, ReplacingALinkLeavesItsTargetAlone) {
    TempHome home, elsewhere;
    const QString target = elsewhere.file("precious.txt");
    ASSERT_TRUE(hostile::writeFile(target, "not ours"));
    ASSERT_TRUE(hostile::makeLink(target, home.file("state.json")));
    // The result is 0 on success and otherwise an errno value, such as EISDIR for the folder
    // below.
    EXPECT_EQ(files::replaceFile(home.file("state.json"), "{}"), 0);
    EXPECT_EQ(hostile::readFile(target), "not ours");
    EXPECT_TRUE(hostile::isRegular(home.file("state.json")));
    EXPECT_EQ(hostile::readFile(home.file("state.json")), "{}");
    // In Qt's permission flags 0x0070 is the group and 0x0007 everyone else, so neither may have
    // any access.
    EXPECT_EQ(QFileInfo(home.file("state.json")).permissions() & 0x0077, 0) << "owner only";

    // A FIFO at the path is replaced too (a write would block); a folder is refused.
    ASSERT_TRUE(hostile::makeFifo(home.file("queue.json")));
    EXPECT_EQ(files::replaceFile(home.file("queue.json"), "[]"), 0);
    EXPECT_EQ(hostile::readFile(home.file("queue.json")), "[]");
    QDir().mkpath(home.file("dir.json"));
    EXPECT_EQ(files::replaceFile(home.file("dir.json"), "[]"), EISDIR);
    // The two files are state.json and queue.json; the folder is not counted. Hidden and System
    // are listed so that a leftover with a dot name would show up, even after the refused call.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
        << "no temporary file is left behind";
}
