/*
 * Runs the document store against a scratch folder and checks the files it leaves: names, modes,
 * exact bytes and JSON members. Fixture helpers list the store, parse metadata and plant folders
 * by hand, which lets tests set up stores that the library would not write itself. Later tests
 * cover escaping of names, a store that cannot be created, eight threads saving at once and the
 * form of new ids. Since ids are random, expected file names are built from the ids that the calls
 * return.
 */
#include "newsleaf/library/library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/test_support.h"

namespace newsleaf::library {
namespace {

namespace fs = std::filesystem;
using vesk::testing::readFile;
using vesk::testing::writeFile;

// The members depend on each other in order: the store path lies inside scratch, and lib is built
// on that path. The store itself is not created here, so a test that needs it beforehand must make
// it or plant a file in it.
class LibraryTest : public ::testing::Test {
protected:
    vesk::testing::TempDir scratch;
    std::string store = scratch.file("xochitl");
    Lib lib{store};

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // A store not yet made counts as empty; iterating over it would throw.
        if (fs::exists(store))
            for (const auto &entry : fs::directory_iterator(store))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string read(const std::string &name) const { return readFile(store + "/" + name); }
    // The ordered JSON type keeps the members as they stand in the file, so a test can check their
    // order.
    nlohmann::ordered_json metadata(const std::string &id) const
    {
        return nlohmann::ordered_json::parse(read(id + ".metadata"));
    }
    // Writes only four metadata members, fewer than the library does. Lookups have to accept such
    // a file, as the test of the first match relies on.
    void folderFile(const std::string &id, const std::string &name, bool deleted, const std::string &parent) const
    {
        writeFile(store + "/" + id + ".metadata",
                  nlohmann::json{{"deleted", deleted}, {"parent", parent}, {"type", "CollectionType"},
                                 {"visibleName", name}}
                      .dump());
        writeFile(store + "/" + id + ".content", "{}");
    }
    std::vector<std::string> folderIds() const
    {
        std::vector<std::string> ids;
        for (const std::string &name : files()) {
            if (!name.ends_with(".metadata") || fs::is_directory(store + "/" + name))
                continue;
            // With exceptions off, broken JSON gives a discarded value, which is not an object and
            // is skipped by the next test.
            const auto m = nlohmann::json::parse(read(name), nullptr, false);
            if (m.is_object() && m.value("type", "") == "CollectionType")
                ids.push_back(name.substr(0, name.size() - 9));
        }
        return ids;
    }

};

mode_t modeOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    return st.st_mode & 07777;
}

// The stored text with its time stamps replaced by T, for byte comparisons.
std::string withoutStamps(const std::string &text)
{
    // Matches only 13 digits in quotes, the length of a present-day time in milliseconds. The "0"
    // of lastOpened is left for the comparison to check.
    return std::regex_replace(text, std::regex(R"("[0-9]{13}")"), "\"T\"");
}

TEST_F(LibraryTest, EmptyStoreGetsTheFolderOnceAndThenReusesIt)
{
    // Under this umask a plain create would end up as 0700 and 0600. The modes expected below hold
    // only if they are set explicitly.
    vesk::testing::ScopedUmask umask(077);
    auto first = lib.Folder("News Leaf");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(files(), (std::vector<std::string>{*first + ".content", *first + ".metadata"}));
    EXPECT_EQ(modeOf(store), 0755u);
    EXPECT_EQ(read(*first + ".content"), "{}");
    // Compared as text because the layout matters as well: members in alphabetical order, indents
    // of four blanks and no newline at the end.
    EXPECT_EQ(withoutStamps(read(*first + ".metadata")),
              "{\n"
              "    \"createdTime\": \"T\",\n"
              "    \"deleted\": false,\n"
              "    \"lastModified\": \"T\",\n"
              "    \"lastOpened\": \"0\",\n"
              "    \"lastOpenedPage\": 0,\n"
              "    \"metadatamodified\": false,\n"
              "    \"modified\": false,\n"
              "    \"parent\": \"\",\n"
              "    \"pinned\": false,\n"
              "    \"synced\": false,\n"
              "    \"type\": \"CollectionType\",\n"
              "    \"version\": 0,\n"
              "    \"visibleName\": \"News Leaf\"\n"
              "}");
    const auto m = metadata(*first);
    EXPECT_EQ(m["createdTime"], m["lastModified"]);
    for (const std::string &name : files())
        EXPECT_EQ(modeOf(store + "/" + name), 0644u) << name;

    // The second call must find the folder on disk: same id, and still only two files.
    auto second = lib.Folder("News Leaf");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(files().size(), 2u);
}

// One folder that looks close to the wanted one but must not be taken. The first member only names
// the test; the others go into the planted metadata.
struct PassedOver {
    const char *what;
    const char *name;
    bool deleted;
    const char *parent;
};

class FolderPassedOver : public LibraryTest, public ::testing::WithParamInterface<PassedOver> {};

TEST_P(FolderPassedOver, MakesANewTopLevelFolder)
{
    const PassedOver &c = GetParam();
    // An existing folder for the nested case to have as its parent, so that case fails on its
    // parent alone and not on a dangling id.
    folderFile("00000000-aaaa-4aaa-8aaa-000000000000", "holder", false, "");
    folderFile("11111111-aaaa-4aaa-8aaa-000000000000", c.name, c.deleted, c.parent);
    // Kept to show that the folder passed over is not changed either, for instance undeleted or
    // renamed.
    const std::string before = read("11111111-aaaa-4aaa-8aaa-000000000000.metadata");

    auto id = lib.Folder("News Leaf");
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_NE(*id, "11111111-aaaa-4aaa-8aaa-000000000000");
    EXPECT_NE(*id, "00000000-aaaa-4aaa-8aaa-000000000000");
    EXPECT_EQ(metadata(*id)["visibleName"], "News Leaf");
    EXPECT_EQ(metadata(*id)["parent"], "");
    EXPECT_EQ(read("11111111-aaaa-4aaa-8aaa-000000000000.metadata"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderPassedOver,
                         ::testing::Values(PassedOver{"deleted", "News Leaf", true, ""},
                                           PassedOver{"nested", "News Leaf", false,
                                                      "00000000-aaaa-4aaa-8aaa-000000000000"},
                                           PassedOver{"lower case", "news leaf", false, ""},
                                           PassedOver{"trailing blank", "News Leaf ", false, ""}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so "lower
                             // case" becomes lower_case.
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(LibraryTest, TheLexicallyFirstMatchWinsAndBrokenFilesAreSkipped)
{
    // The b folder is planted first, so taking the earliest made would give the wrong answer; only
    // the order of names leads to a.
    folderFile("b0000000-0000-4000-8000-000000000000", "News Leaf", false, "");
    folderFile("a0000000-0000-4000-8000-000000000000", "News Leaf", false, "");
    // Sorting before both, yet unusable: not JSON, a member of the wrong type,
    // a document of the name, and a folder whose metadata is a list.
    writeFile(store + "/0.metadata", "{not json");
    writeFile(store + "/1.metadata", R"({"type":"CollectionType","visibleName":"News Leaf","deleted":"no"})");
    writeFile(store + "/2.metadata", R"({"type":"DocumentType","visibleName":"News Leaf","parent":""})");
    writeFile(store + "/3.metadata", R"(["CollectionType","News Leaf"])");
    // A directory can carry the suffix too. It turns up in the listing but holds no metadata to
    // read.
    fs::create_directory(store + "/4.metadata");
    const auto before = files();

    auto id = lib.Folder("News Leaf");
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, "a0000000-0000-4000-8000-000000000000");
    // No file was added, so the existing folder was reused despite the broken entries before it.
    EXPECT_EQ(files(), before);
}

TEST_F(LibraryTest, DocumentFilesAndMetadata)
{
    auto folder = lib.Folder("News Leaf");
    ASSERT_TRUE(folder);
    // The length is given because of the null byte inside: built from the pointer alone, the
    // string would end after 9 bytes. The 19 takes in the literal's closing null as well, so the
    // comparison below shows that binary data is stored whole.
    const std::string pdf = std::string("%PDF-1.5\n\0\xff binary", 19);
    const Added added = lib.AddPDF(*folder, "A story", pdf, 3);
    ASSERT_TRUE(added.status) << added.status.error().message();

    for (const char *suffix : {".pdf", ".content", ".metadata"})
        EXPECT_EQ(modeOf(store + "/" + added.id + suffix), 0644u) << suffix;
    EXPECT_FALSE(fs::exists(store + "/" + added.id + ".pagedata"));
    EXPECT_EQ(read(added.id + ".pdf"), pdf);
    EXPECT_EQ(read(added.id + ".content"),
              R"({"coverPageNumber":0,"fileType":"pdf","orientation":"portrait","pageCount":3})");

    const std::string text = read(added.id + ".metadata");
    EXPECT_NE(text.back(), '\n');
    const auto m = metadata(added.id);
    // Gathered in file order, so the comparison covers the order of the members as well as their
    // presence.
    std::vector<std::string> keys;
    for (const auto &[key, value] : m.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"createdTime", "deleted", "lastModified", "lastOpened",
                                              "lastOpenedPage", "metadatamodified", "modified", "parent", "pinned",
                                              "synced", "type", "version", "visibleName"}));
    EXPECT_EQ(m["parent"], *folder);
    EXPECT_EQ(m["type"], "DocumentType");
    EXPECT_EQ(m["visibleName"], "A story");
    EXPECT_EQ(m["lastOpened"], "0");
    EXPECT_EQ(m["createdTime"], m["lastModified"]);
    EXPECT_EQ(m["deleted"], false);
    EXPECT_EQ(m["version"], 0);
    // The time is a string of digits in the JSON, not a number.
    EXPECT_TRUE(m["createdTime"].is_string());
}

TEST_F(LibraryTest, EveryFileIsPlacedWithoutTemporariesLeft)
{
    auto folder = lib.Folder("News Leaf");
    ASSERT_TRUE(folder);
    const Added added = lib.AddPDF(*folder, "A story", "%PDF", 1);
    ASSERT_TRUE(added.status);
    // The whole listing is compared, so a leftover temporary of whatever name would show up as an
    // extra entry.
    std::set<std::string> expected{*folder + ".content", *folder + ".metadata", added.id + ".pdf",
                                   added.id + ".content", added.id + ".metadata"};
    const auto listed = files();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
}

TEST_F(LibraryTest, StampIsNowInMilliseconds)
{
    using namespace std::chrono;
    // Both bounds are cut to whole milliseconds like the stamp, so the comparisons hold even when
    // all three fall in the same millisecond.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto folder = lib.Folder("News Leaf");
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(folder);
    const long long stamped = std::stoll(metadata(*folder)["createdTime"].get<std::string>());
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

struct NameCase {
    const char *name;
    const char *written;  // as it stands in the file
};

TEST_F(LibraryTest, NamesAreEscapedAsTheStockApplicationWritesThem)
{
    const NameCase cases[] = {
        {"<b>Tom & Jerry</b>", R"("visibleName": "\u003cb\u003eTom \u0026 Jerry\u003c/b\u003e")"},
        {"Quote \" and \\ slash", R"("visibleName": "Quote \" and \\ slash")"},
        {"Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb0", "\"visibleName\": \"Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb0\""},
        {"tab\there", R"("visibleName": "tab\there")"},
        {"broken \xff byte", "\"visibleName\": \"broken \xef\xbf\xbd byte\""},
    };
    // AddPDF does not create the store; only Folder does, and it is not called here.
    fs::create_directory(store);
    for (const NameCase &c : cases) {
        const Added added = lib.AddPDF("folder", c.name, "%PDF", 1);
        ASSERT_TRUE(added.status) << c.name;
        const std::string text = read(added.id + ".metadata");
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        // Holds for the entire file, so an unescaped copy in some other member would be caught
        // too.
        EXPECT_EQ(text.find_first_of("<>&"), std::string::npos) << text;
    }
}

TEST_F(LibraryTest, FailuresAreReportedWithTheFilesSoFar)
{
    // The store is a plain file: no folder can be made, nothing written.
    writeFile(store, "not a folder");
    auto folder = lib.Folder("News Leaf");
    ASSERT_FALSE(folder);
    // The message must name the path that could not be used.
    EXPECT_NE(folder.error().message().find(store), std::string::npos) << folder.error().message();

    const Added added = lib.AddPDF("folder", "A story", "%PDF", 1);
    EXPECT_FALSE(added.status);
    // 32 hex digits and 4 hyphens: the id comes back although not even the PDF could be written.
    EXPECT_EQ(added.id.size(), 36u);

    // Here the folder step fails first, and its error must come through as the status.
    const Added saved = lib.AddPDFToFolder("News Leaf", "A story", "%PDF", 1);
    EXPECT_FALSE(saved.status);
}

TEST_F(LibraryTest, OverlappingSavesMakeTheFolderOnce)
{
    constexpr int kSavers = 8;
    // Holds each thread until all eight have arrived, so that they meet the missing store
    // together. Without it the first could finish before the last starts, and the race would go
    // untested.
    std::latch start(kSavers);
    std::vector<Added> results(kSavers);
    {
        // Declared inside the block so that its end joins the threads before the results are read.
        std::vector<std::jthread> savers;
        for (int i = 0; i < kSavers; ++i)
            savers.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread uses a Lib of its own, which works only because the lock belongs to
                // the process and not to the object. Each writes to its own slot of a vector sized
                // beforehand, so the results need no lock.
                results[i] = Lib(store).AddPDFToFolder("News Leaf", "Story " + std::to_string(i), "%PDF", 2);
            });
    }
    const auto folders = folderIds();
    // A search and creation that were not one locked step could leave several folders of the same
    // name.
    ASSERT_EQ(folders.size(), 1u);
    std::set<std::string> ids;
    for (const Added &added : results) {
        ASSERT_TRUE(added.status) << added.status.error().message();
        EXPECT_EQ(metadata(added.id)["parent"], folders.front());
        ids.insert(added.id);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kSavers));
}

TEST(NewID, IsARandomVersionFourUuid)
{
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the
    // variant.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 200; ++i) {
        const std::string id = NewID();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        // Index 19 is the first character of the fourth group: 8 + 4 + 4 digits and three hyphens
        // come before it.
        variants.insert(id[19]);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    // Two bits of that character are free. If they are random, 200 ids that all show the same one
    // are practically impossible.
    EXPECT_GT(variants.size(), 1u);
}

}  // namespace
}  // namespace newsleaf::library
