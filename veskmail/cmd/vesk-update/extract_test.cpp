/*
 * Builds small archives in memory, writes them to a temporary folder and runs extract on them,
 * then checks the error or the files on disk. Refused packages are a table with the exact message
 * for each; damaged ones are matched by a piece of the message, since some of the text comes from
 * libarchive. The name rules are also tested directly on plain strings, without an archive.
 */
#include "veskmail/cmd/vesk-update/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-update/testkit/test_package.h"

namespace vesk::update {
namespace {

using testing::release;
using testing::TarEntry;
using testing::tarball;
using vesk::testing::TempDir;
using vesk::testing::readFile;
using vesk::testing::writeFile;

// Puts the extra entries after the given ones, and that order counts: extract handles entries in
// sequence, so an extra can replace something unpacked before it. The first list is taken by
// value, so the caller's own list isn't changed.
std::vector<TarEntry> plus(std::vector<TarEntry> entries, const std::vector<TarEntry> &more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// The error is compared as a whole, so a change of wording in extract must be made here too.
struct Refused {
    const char *name;
    std::vector<TarEntry> entries;
    bool gzip;
    const char *error;
};

TEST(Extract, HostileAndIncompletePackagesAreRefusedAndWriteNothingOutside) {
    const auto top = std::string("vellora-2.0");
    // The messages carry the name as stored, not as cleaned: "vellora-2.0/../../evil" is judged as
    // "../evil" but reported in full. Most of the link and path cases add one bad entry to a full
    // release, so that entry alone causes the refusal. The plain tar holds a full release and
    // fails only for want of compression.
    const Refused cases[] = {
        {"parent escape", plus(release(top), {{top + "/../../evil", TarEntry::File, "x"}}), true,
         "the package has an unsafe path: vellora-2.0/../../evil"},
        {"bare parent", {{"..", TarEntry::Folder}}, true, "the package has an unsafe path: ../"},
        {"absolute", {{"/tmp/evil", TarEntry::File, "x"}}, true, "the package has an unsafe path: /tmp/evil"},
        {"link up a level", plus(release(top), {{top + "/up", TarEntry::Link, "../outside"}}), true,
         "the package has an unsafe link: vellora-2.0/up"},
        {"link with dots inside", plus(release(top), {{top + "/l", TarEntry::Link, "a/../../b"}}), true,
         "the package has an unsafe link: vellora-2.0/l"},
        {"absolute link", plus(release(top), {{top + "/etc", TarEntry::Link, "/etc"}}), true,
         "the package has an unsafe link: vellora-2.0/etc"},
        {"second top folder", plus(release(top), {{"other/file", TarEntry::File, "x"}}), true,
         "unexpected package layout"},
        {"other prefix", release("update-2.0"), true, "unexpected package layout"},
        {"capital prefix of the plain release", release("Vellora-2.0"), true, "unexpected package layout"},
        {"not built", {{top + "/install.sh", TarEntry::File, "exit 0"}}, true, "the package isn't a built release"},
        {"BUILT in the wrong place", {{top + "/BUILT", TarEntry::File, "x"}}, true,
         "the package isn't a built release"},
        {"empty", {}, true, "the package is empty"},
        {"only dot", {{"./", TarEntry::Folder}}, true, "the package is empty"},
        {"plain tar", release(top), false, "gzip: invalid header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("package.tar.gz"), tarball(c.entries, c.gzip));
        // The destination lies two levels down so that an escape would land inside the temporary
        // folder, where it can be seen: from work/unpacked, "vellora-2.0/../../evil" leads to
        // work/evil.
        const auto got = extract(dir.file("package.tar.gz"), dir.file("work/unpacked"));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.error);
        EXPECT_FALSE(std::filesystem::exists(dir.file("evil")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("work/evil")));
    }
}

TEST(Extract, GarbageAndTruncatedArchivesFail) {
    TempDir dir;
    // The 400000 bytes of content are more than extract's 64 KiB buffer holds, so unpacking this
    // file takes several reads.
    const auto whole = tarball(plus(release("vellora-2.0"), {{"vellora-2.0/big", TarEntry::File,
                                                              std::string(200000, 'x') + std::string(200000, 'y')}}));
    struct Case {
        const char *name;
        std::string bytes;
        const char *error;
    };
    // Ten bytes are the length of a gzip header without optional fields, so the first case has a
    // whole header and bad data behind it. The last case passes its length because it contains
    // zero bytes, where a C string would end.
    const Case cases[] = {
        {"gzip header, then garbage", tarball({}, true).substr(0, 10) + std::string(40, '\x01'), "gzip"},
        {"cut in the middle", whole.substr(0, whole.size() / 2), "the package is damaged"},
        // libarchive gives up on this one without any text of its own.
        {"gzip that fails at once",
         std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xed\xd1\x4d\x0a\xc2\x30\x10\x86\xe1\xac\x3d\x45\x2e\x20\x9d\xfc\xe9\xde\x9d\xe0\x52\x0f\x10\x45\x10\x2c\x14\xd2\xea\xf9\x9b\x76\x59\x6a\x05\x09\x88\xf8\x3e\x9b\x19\xc8\x40\x3e\xf8\x62\xba\xdc\xaa\xe7\xb5\xae\x9b\x14\xd7\x26\x6f\xed\xbd\x52\x85\x49\xb6\x0d\x61\x9c\xd9\x74\x8e\xbb\x09\xce\x98\x20\x56\x86\x3b\xe3\xac\x17\xa5\x43\xe9\x20\x73\x1e\x6d\x17\x93\xd6\x2a\x35\x4d\xb7\x74\xf7\x1f\xee\xfd\x8b\x08", 111),
         "unreadable archive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("p.tar.gz"), c.bytes);
        // The temporary folder is shared by the cases, so each one unpacks into a folder of its
        // own.
        const auto got = extract(dir.file("p.tar.gz"), dir.file(std::string("out-") + c.name));
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
    }
}

TEST(Extract, AReleaseUnpacksWithModesLinksAndSkippedKinds) {
    TempDir dir;
    // The odd spellings must clean to paths under the same top folder:
    // "Vellora-Games-3/./lib/../lib/data.txt" becomes "Vellora-Games-3/lib/data.txt". The name
    // lib/current comes twice, first as a link to data.txt and then as a file.
    const auto entries = plus(release("Vellora-Games-3"),
                              {
                                  {"./Vellora-Games-3/bin/tool", TarEntry::File, "#!/bin/sh\n", 0750},
                                  {"Vellora-Games-3/./lib/../lib/data.txt", TarEntry::File, "data", 0600},
                                  {"Vellora-Games-3/lib/current", TarEntry::Link, "data.txt"},
                                  {"Vellora-Games-3/lib/again", TarEntry::HardLink, "Vellora-Games-3/lib/data.txt"},
                                  {"Vellora-Games-3/pipe", TarEntry::Fifo},
                                  {"Vellora-Games-3/empty/", TarEntry::Folder},
                                  // A later file over an earlier link replaces the link, never writes through it.
                                  {"Vellora-Games-3/lib/current", TarEntry::File, "own", 0644},
                              });
    writeFile(dir.file("p.tar.gz"), tarball(entries));
    const auto got = extract(dir.file("p.tar.gz"), dir.file("unpacked"));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, dir.file("unpacked/Vellora-Games-3"));
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("unpacked/Vellora-Games-3/bin/tool").c_str(), &info), 0);
    // A umask of 022 takes away write permission for group and others, which neither 0750 nor 0600
    // grants, so both modes arrive unchanged. A umask of 077 would turn 0750 into 0700 and fail
    // this check.
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    ASSERT_EQ(::stat(dir.file("unpacked/Vellora-Games-3/lib/data.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // If the second lib/current had been written through the link, this file would now hold "own".
    EXPECT_EQ(readFile(dir.file("unpacked/Vellora-Games-3/lib/data.txt")), "data");
    EXPECT_EQ(readFile(dir.file("unpacked/Vellora-Games-3/lib/current")), "own");
    // Reading follows links, so the content alone doesn't show that the link is gone; the kind is
    // tested as well.
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("unpacked/Vellora-Games-3/lib/current")));
    // The hard link and the FIFO are left out without an error: extract has succeeded and the
    // names are simply absent.
    EXPECT_FALSE(std::filesystem::exists(dir.file("unpacked/Vellora-Games-3/lib/again")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("unpacked/Vellora-Games-3/pipe")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("unpacked/Vellora-Games-3/empty")));
}

TEST(Extract, ARelativeLinkInsideThePackageIsMade) {
    TempDir dir;
    writeFile(dir.file("p.tar.gz"), tarball(plus(release("vellora-1"), {{"vellora-1/bin/start", TarEntry::Link,
                                                                           "vesk-start"}})));
    ASSERT_TRUE(extract(dir.file("p.tar.gz"), dir.file("u")));
    // The link keeps its target text as stored, relative to its own folder; extract doesn't ask
    // whether that target exists.
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("u/vellora-1/bin/start")).string(), "vesk-start");
}

TEST(CleanEntryName, NamesAreCleanedTheWayTheyWillBeWritten) {
    // In "a/b/../.." both parts are dropped, which leaves ".". Only a part of exactly two dots
    // goes up, so "..." is an ordinary name. In "././a" the first "./" goes as a prefix and the
    // second as a "." part.
    const std::pair<const char *, const char *> cases[] = {
        {"./a/b", "a/b"},       {"a/./b/", "a/b"},   {"a/../b", "b"},       {"a/../../b", "../b"},
        {"./", "."},            {"", "."},           {"/a/../../b", "/b"},  {"././a", "a"},
        {"a//b", "a/b"},        {"..", ".."},        {"a/b/../..", "."},    {".../x", ".../x"},
    };
    for (const auto &[name, clean] : cases) {
        EXPECT_EQ(cleanEntryName(name), clean) << name;
    }
    EXPECT_FALSE(safeEntryName("../b"));
    EXPECT_FALSE(safeEntryName("/b"));
    EXPECT_FALSE(safeEntryName(".."));
    EXPECT_TRUE(safeEntryName(".../x"));
    // Two dots at the start are refused only when they are the whole name or a slash follows, so
    // "..a" counts as a plain file name.
    EXPECT_TRUE(safeEntryName("..a"));
}

}  // namespace
}  // namespace vesk::update
