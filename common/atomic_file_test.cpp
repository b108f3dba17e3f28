// The one atomic replacement: what lies at the temporary name never
// receives the content, a failing writer leaves the target as it was, and
// no temporary file outlives the call.
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;
using vesk::testing::fileExists;
using vesk::testing::readFile;
using vesk::testing::writeFile;

QString q(const std::string &path) { return QString::fromStdString(path); }

// Every case ends alike: the new bytes are at the target, the bystander file is untouched and the
// temporary name is free, because writeAtomically unlinks that name before it opens it with
// O_EXCL.
TEST(AtomicFile, ReplacesTheTargetWhateverLiesAtTheTemporaryName)
{
    enum Planted { Nothing, OldTarget, StaleTemporary, LinkAtTemporary };
    const struct {
        const char *label;
        Planted planted;
    } cases[] = {{"new file", Nothing},
                 {"existing target", OldTarget},
                 {"stale temporary file", StaleTemporary},
                 {"link at the temporary name", LinkAtTemporary}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // The temporary name is spelled out here and must match temporarySibling, or the planted
        // file and link would lie where no write passes.
        const std::string target = dir.file("pen.conf"), temporary = target + ".tmp";
        writeFile(dir.file("victim"), "keep me");
        // The old content is longer than the 7 new bytes, so writing over it in place without
        // truncating would leave a tail that the comparison catches.
        if (c.planted == OldTarget)
            writeFile(target, "old content that is longer");
        if (c.planted == StaleTemporary)
            writeFile(temporary, "half a file");
        if (c.planted == LinkAtTemporary) {
            ASSERT_EQ(::symlink(dir.file("victim").c_str(), temporary.c_str()), 0);
        }

        ASSERT_TRUE(files::writeFileAtomically(q(target), "swap=1\n"));
        EXPECT_EQ(readFile(target), "swap=1\n");
        EXPECT_EQ(readFile(dir.file("victim")), "keep me");
        struct stat info {};
        // lstat looks at the name itself, so even a dangling link left behind would make it return
        // 0.
        EXPECT_NE(::lstat(temporary.c_str(), &info), 0);
    }
}

TEST(AtomicFile, AFailedWriteLeavesTheTargetAndNoTemporaryFile)
{
    const struct {
        const char *label;
        const char *target;
        // Doubles as the sign of whether the target exists beforehand: only the failing writer has
        // an earlier picture to preserve. In the missing folder the temporary file cannot even be
        // opened, so the writer is never called.
        bool writerSucceeds;
    } cases[] = {{"writer fails", "picture.png", false}, {"folder missing", "missing/picture.png", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string target = dir.file(c.target);
        if (c.writerSucceeds == false)
            writeFile(target, "earlier picture");
        // Bytes are handed over before the refusal, so the temporary file is already in use when
        // writeAtomically has to drop it.
        const bool written = files::writeAtomically(q(target), [&c](QIODevice &file) {
            file.write("part of a picture");
            return c.writerSucceeds;
        });
        EXPECT_FALSE(written);
        EXPECT_EQ(fileExists(target), !c.writerSucceeds);
        if (!c.writerSucceeds) {
            EXPECT_EQ(readFile(target), "earlier picture");
        }
        EXPECT_FALSE(fileExists(target + ".tmp"));
    }
}

TEST(AtomicFile, AGivenTemporaryPathIsUsedInsteadOfTheSibling)
{
    TempDir dir;
    // The default sibling would be shown.png.tmp, a different name from the one given here.
    const std::string target = dir.file("shown.png"), temporary = dir.file("shown.tmp.png");
    ASSERT_TRUE(files::writeAtomically(q(target), q(temporary), [](QIODevice &file) {
        return file.write("picture") == 7;
    }));
    EXPECT_EQ(readFile(target), "picture");
    EXPECT_FALSE(fileExists(temporary));
    EXPECT_FALSE(fileExists(target + ".tmp"));
}

}  // namespace
