/*
 * Tests finding, naming and saving backups against real files in throwaway folders. The upload
 * tests build a body with multipart(), which plays the reader, and save it through a Place, which
 * fixes the clock and the free space so that file names and limits are known in advance.
 * Afterwards they look at the returned name or error and at what the folder really holds. Each
 * case takes a fresh Place, so nothing carries over between cases.
 */
#include "veskmail/cmd/vesk-share/backups.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace vesk::share {
namespace {

namespace fs = std::filesystem;

// Owns a unique folder and deletes it with all its contents when it goes out of scope, also when
// an ASSERT leaves the test early.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vesk-share-test-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

void writeFile(const std::string &path, const std::string &data, std::time_t mtime) {
    // The temporary stream is closed at the end of this statement; a later flush would overwrite
    // the time set below.
    std::ofstream(path, std::ios::binary) << data;
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The hidden file and notes.txt are the newest files by far and must still lose. dir.vlb carries
// the current time, so it would win if folders counted. That leaves a.vlb and c.vlb, both at 2000.
TEST(NewestBackup, TakesTheLatestAndTheFirstByNameOnATie) {
    TempDir d;
    writeFile(d.path() + "/b.tar.gz", "x", 1000);
    writeFile(d.path() + "/a.vlb", "x", 2000);
    writeFile(d.path() + "/c.vlb", "x", 2000);
    writeFile(d.path() + "/.hidden.vlb", "x", 9000);
    writeFile(d.path() + "/notes.txt", "x", 9000);
    fs::create_directory(d.path() + "/dir.vlb");
    const auto newest = newestBackup(d.path());
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->name, "a.vlb");
    EXPECT_EQ(newest->path, d.path() + "/a.vlb");
}

TEST(NewestBackup, NothingInAnEmptyOrMissingFolder) {
    TempDir d;
    EXPECT_FALSE(newestBackup(d.path()));
    EXPECT_FALSE(newestBackup(d.path() + "/missing"));
}

TEST(AttachmentName, DropsWhatCouldBreakTheHeader) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"Vellora backup.vlb", "Vellora backup.vlb"},
        {"a\"b.vlb", "ab.vlb"},
        {"a\\\"; x=y.vlb", "a; x=y.vlb"},
        {"a\r\nSet-Cookie: x.vlb", "aSet-Cookie: x.vlb"},
        {std::string("a\x7f\x01\tb.vlb"), "ab.vlb"},
        {"Sicherung “März”.vlb", "Sicherung “März”.vlb"},
    };
    for (const auto &c : cases) EXPECT_EQ(attachmentName(c.in), c.want);
}

TEST(UploadLimit, KeepsTwoHundredMebibytesAndCapsAtSixteenGibibytes) {
    const int64_t mib = 1 << 20;
    EXPECT_EQ(uploadLimit(1000 * mib), 800 * mib);
    // Less free space than the reserve gives a negative limit, not zero.
    EXPECT_EQ(uploadLimit(100 * mib), -100 * mib);
    EXPECT_EQ(uploadLimit(int64_t(1) << 40), int64_t(16) << 30);
    EXPECT_EQ(uploadLimit(std::nullopt), int64_t(16) << 30);
}

struct Part {
    std::string field;
    std::string data;
};

// A multipart body delivered in chunks of the given size.
Upload multipart(std::vector<Part> parts, size_t chunk = 5, bool breaksOff = false) {
    // Keeps to the PartReader contract: a false from either callback ends the reading and is
    // passed on as false. With breaksOff all the bytes are delivered and only the final result
    // reports the failure. Empty data gives a header and no content call.
    return {true, [parts = std::move(parts), chunk, breaksOff](auto header, auto content) {
                for (const Part &p : parts) {
                    if (!header(p.field)) return false;
                    for (size_t at = 0; at < p.data.size(); at += chunk)
                        if (!content(p.data.data() + at, std::min(chunk, p.data.size() - at))) return false;
                }
                return !breaksOff;
            }};
}

const std::string kVlb = "VELLORA-BACKUP-1\n";
const std::string kGzip = "\x1f\x8b\x08\x00rest of it";
constexpr int64_t kMiB = 1 << 20;

std::chrono::system_clock::time_point at(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    // Lets mktime work out daylight saving itself, so the time comes back as the same hour and
    // minute through localtime_r in any time zone.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// An upload target whose limit is 10 MiB by default, as 200 MiB of the free space are held back.
// The folder doesn't exist yet, so saving has to create it. The lambda holds this, so a Place must
// not be copied or moved; tmp must be declared before place, whose initializer uses its path.
struct Place {
    TempDir tmp;
    int64_t free = 10 * kMiB + 200 * kMiB;
    UploadPlace place{tmp.path() + "/backups", [this](const std::string &) { return std::optional(free); },
                      [] { return at(2026, 3, 4, 9, 5); }};
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (!fs::exists(place.dir)) return out;
        // Hidden files are listed too, so a temporary file left behind would show up in the
        // comparisons.
        for (const auto &e : fs::directory_iterator(place.dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string read(const std::string &name) const {
        std::ifstream in(place.dir + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST(SaveUpload, StoresBothKindsByTheirFirstBytes) {
    const struct {
        std::string data;
        std::string name;
    } cases[] = {
        {kVlb + "payload", "Vellora backup 2026-03-04 0905 from computer.vlb"},
        {kVlb, "Vellora backup 2026-03-04 0905 from computer.vlb"},
        {kGzip, "Vellora backup 2026-03-04 0905 from computer.tar.gz"},
        {"\x1f\x8b", "Vellora backup 2026-03-04 0905 from computer.tar.gz"},
    };
    for (const auto &c : cases) {
        // Size 1 collects the signature byte by byte, 16 stops one byte short of it, and 4096
        // brings each file in a single call.
        for (size_t chunk : {size_t(1), size_t(16), size_t(4096)}) {
            Place p;
            const auto saved = saveUpload(multipart({{"note", "hi"}, {"file", c.data}, {"file", "ignored"}}, chunk), p.place);
            ASSERT_TRUE(saved) << saved.error().message();
            EXPECT_EQ(*saved, c.name);
            EXPECT_EQ(p.names(), std::vector<std::string>{c.name});
            EXPECT_EQ(p.read(c.name), c.data);
            struct stat st {};
            ASSERT_EQ(stat(p.place.dir.c_str(), &st), 0);
            // The folder is created for its owner alone.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

TEST(SaveUpload, RefusesAndLeavesNothingBehind) {
    const struct {
        const char *name;
        Upload upload;
        std::string error;
    } cases[] = {
        {"NotMultipart", Upload{false, {}}, "no file was sent"},
        {"NoFilePart", multipart({{"other", kVlb}}), "no file was sent"},
        {"SixteenBytesNotGzip", multipart({{"file", kVlb.substr(0, 16)}}), "that isn't an Vellora backup"},
        {"Empty", multipart({{"file", ""}}), "that isn't an Vellora backup"},
        {"Text", multipart({{"file", "hello, this is not a backup"}}), "that isn't an Vellora backup"},
        {"BrokenOff", multipart({{"file", kGzip}}, 4, true), "the upload didn't arrive whole"},
    };
    for (const auto &c : cases) {
        Place p;
        const auto saved = saveUpload(c.upload, p.place);
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().message(), c.error) << c.name;
        EXPECT_EQ(p.names(), std::vector<std::string>{}) << c.name;
    }
}

// The free space is set so that the limit comes to exactly 4096 bytes. The files have 4096, 4097
// and 9096 bytes: the first fits, the second is over by the one extra byte that is still written,
// and the third is cut off at that same byte.
TEST(SaveUpload, ExactlyTheLimitFitsAndOneByteMoreDoesNot) {
    const int64_t limit = 4096;
    for (int64_t extra : {0, 1, 5000}) {
        Place p;
        p.free = limit + 200 * kMiB;
        std::string data = kGzip;
        data.resize(size_t(limit + extra), 'z');
        const auto saved = saveUpload(multipart({{"file", data}}, 1000), p.place);
        if (extra == 0) {
            ASSERT_TRUE(saved) << saved.error().message();
            EXPECT_EQ(p.read(*saved), data);
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().message(), "not enough free space on the tablet");
            EXPECT_EQ(p.names(), std::vector<std::string>{});
        }
    }
}

TEST(SaveUpload, NoRoomAtAllRefusesEvenATinyFile) {
    Place p;
    // 10 MiB minus the reserve is -190 MiB, so even 17 bytes are too many.
    p.free = 10 * kMiB;
    const auto saved = saveUpload(multipart({{"file", kVlb}}), p.place);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "not enough free space on the tablet");
}

// The fixed clock gives both uploads the same name, so the second takes the place of the first,
// while older.vlb is untouched.
TEST(SaveUpload, ReplacesOnlyABackupOfTheSameName) {
    Place p;
    fs::create_directories(p.place.dir);
    writeFile(p.place.dir + "/older.vlb", "old", 1000);
    ASSERT_TRUE(saveUpload(multipart({{"file", kVlb + "one"}}), p.place));
    const auto second = saveUpload(multipart({{"file", kVlb + "two"}}), p.place);
    ASSERT_TRUE(second);
    EXPECT_EQ(p.names(), (std::vector<std::string>{"Vellora backup 2026-03-04 0905 from computer.vlb", "older.vlb"}));
    EXPECT_EQ(p.read(*second), kVlb + "two");
}

// Both uploads use the same temporary path, so without the lock their bytes would mix. The clock
// is fixed, and only the different kinds keep the two final names apart. The tiny chunks make many
// writes and so give the threads more chance to overlap.
TEST(SaveUpload, TwoAtOnceBothLandWhole) {
    Place p;
    std::string big1 = kVlb, big2 = kGzip;
    big1.resize(300000, 'a');
    big2.resize(300000, 'b');
    std::optional<base::Result<std::string>> r1, r2;
    std::thread t1([&] { r1 = saveUpload(multipart({{"file", big1}}, 7), p.place); });
    std::thread t2([&] { r2 = saveUpload(multipart({{"file", big2}}, 11), p.place); });
    t1.join();
    t2.join();
    ASSERT_TRUE(*r1);
    ASSERT_TRUE(*r2);
    EXPECT_EQ(p.read(**r1), big1);
    EXPECT_EQ(p.read(**r2), big2);
    EXPECT_EQ(p.names().size(), 2u);
}

TEST(SaveUpload, AFolderThatCannotBeMadeIsTheError) {
    Place p;
    writeFile(p.tmp.path() + "/file", "x", 1000);
    // The parent is a plain file: mkdir reports it as existing, and the error comes from the level
    // below. Only part of the message is compared because it also holds the random folder name.
    p.place.dir = p.tmp.path() + "/file/backups";
    const auto saved = saveUpload(multipart({{"file", kVlb}}), p.place);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message().find("Not a directory"), std::string::npos) << saved.error().message();
}

}  // namespace
}  // namespace vesk::share
