// The files page: safe and free names, the Library check, and uploads.
#include "veskmail/cmd/vesk-mail/phone_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/phone_file_names.h"
#include "veskmail/cmd/vesk-mail/phone_test_session.h"

namespace vesk::mail {
namespace {

using base::Json;
using Unordered = nlohmann::json;

// Hidden entries count too, so a leftover ".incoming-" file would show up in the comparisons
// below. A folder that can't be opened gives an empty set.
std::set<std::string> names(const std::string &folder) {
    std::set<std::string> out;
    if (DIR *d = ::opendir(folder.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.insert(e->d_name);
        ::closedir(d);
    }
    return out;
}

// The long cases pin a limit of 120 bytes in which the extension is kept: ".pdf" takes 4, leaving
// 116 for the stem. With 115 letters and five spaces the cut leaves one space at the end, which
// goes too, hence 115. An extension too long to keep is cut with the rest: 100 + 1 + 19 = 120. The
// control character in "c1" is two bytes in UTF-8 but becomes a single dash.
TEST(CleanFileName, KeepsASafeBaseName) {
    const std::string a116(116, 'a');
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"C:\\Users\\ann\\Report.pdf", "Report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"a/b/..", "file"},
        {"what: now?.txt", "what- now-.txt"},
        {"x*y\"z<1>|.doc", "x-y-z-1--.doc"},
        {"tab\there\x7f.txt", "tab-here-.txt"},
        {"c1\xc2\x85mark.txt", "c1-mark.txt"},
        {"...hidden", "hidden"},
        {"  . spaced .txt ", " spaced .txt"},
        {"", "file"},
        {"/", "file"},
        {"...", "file"},
        {"Émile.pdf", "Émile.pdf"},
        {std::string(196, 'a') + ".pdf", a116 + ".pdf"},
        {std::string(115, 'a') + "     " + std::string(80, 'b') + ".pdf", std::string(115, 'a') + ".pdf"},
        {std::string(130, 'n'), std::string(120, 'n')},
        {std::string(100, 'n') + "." + std::string(40, 'e'), std::string(100, 'n') + "." + std::string(19, 'e')},
        // A cut inside a two-byte letter steps back to its start.
        {std::string(115, 'a') + "éééé.pdf", std::string(115, 'a') + ".pdf"},
        {std::string(117, 'a') + "ééé.pdf", a116 + ".pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanFileName(c.in), c.want) << c.in;
}

// The paths needn't exist, as the text alone decides: "/lib/a/../../lib/b" cleans to "/lib/b" and
// is inside, "/lib/../etc" cleans to "/etc" and isn't. "/library" begins with the same letters as
// "/lib" but is another folder, so comparing plain prefixes would fail here.
TEST(InsideDir, JudgesByTheCleanedText) {
    struct Case {
        const char *root, *folder;
        bool want;
    } cases[] = {
        {"/lib", "/lib", true},
        {"/lib/", "/lib", true},
        {"/lib", "/lib/Books/x", true},
        {"/lib", "//lib//Books/./", true},
        {"/lib", "/library", false},
        {"/lib", "/lib/../etc", false},
        {"/lib", "/lib/a/../../lib/b", true},
        {"/lib/a/..", "/lib/b", true},
        {"/lib", "/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(insideDir(c.root, c.folder), c.want) << c.root << " " << c.folder;
}

TEST(FreeName, NumbersFromTwoAndNeverReplaces) {
    testing::TempDir dir;
    EXPECT_EQ(freeName(dir.path(), "a.pdf"), dir.file("a.pdf"));
    // The file, the folder and the dangling link made here each occupy a name, so the next free
    // number is 4. A check that followed links would take "a (3).pdf" for free.
    testing::writeFile(dir.file("a.pdf"), "old");
    ::mkdir(dir.file("a (2).pdf").c_str(), 0700);
    ::symlink("nowhere", dir.file("a (3).pdf").c_str());
    EXPECT_EQ(freeName(dir.path(), "a.pdf"), dir.file("a (4).pdf"));
    testing::writeFile(dir.file("notes"), "");
    EXPECT_EQ(freeName(dir.path(), "notes"), dir.file("notes (2)"));
    EXPECT_EQ(freeName(dir.path(), "x.tar.gz"), dir.file("x.tar.gz"));
    // The number goes before the last dot, so a double extension is split: "x.tar (2).gz".
    testing::writeFile(dir.file("x.tar.gz"), "");
    EXPECT_EQ(freeName(dir.path(), "x.tar.gz"), dir.file("x.tar (2).gz"));
}

TEST(FreeName, AllNumbersTakenGivesNothingAndKeepsEveryFile) {
    testing::TempDir dir;
    testing::writeFile(dir.file("n.txt"), "first");
    // With "n.txt" itself this makes 999 files, the whole range of numbers tried; the waiting
    // ".incoming-1" brings the folder to the 1000 entries counted at the end. A refused move
    // leaves its source in place, so deleting it is up to the caller.
    for (int n = 2; n <= 999; ++n)
        testing::writeFile(dir.file("n (" + std::to_string(n) + ").txt"), "taken");
    EXPECT_EQ(freeName(dir.path(), "n.txt"), std::nullopt);
    testing::writeFile(dir.file(".incoming-1"), "new");
    EXPECT_EQ(moveToFreeName(dir.file(".incoming-1"), dir.path(), "n.txt"), std::nullopt);
    EXPECT_EQ(testing::readFile(dir.file("n.txt")), "first");
    EXPECT_EQ(testing::readFile(dir.file("n (999).txt")), "taken");
    EXPECT_EQ(names(dir.path()).size(), 1000u);  // nothing gained, nothing lost
}

// Gives each test a fresh folder with a store and an empty Library in it. dir must stay declared
// before store and library, since members are initialised in that order and both paths are built
// from it.
class FilesPage : public ::testing::Test {
protected:
    FilesPage() : store(dir.file("mail")), library(dir.file("lib")) { ::mkdir(library.c_str(), 0755); }
    std::string input(const std::string &folder) const {
        // The odd capitals in "Dir" and "ROOT" are deliberate: they make each session here also go
        // through the matching that ignores letter case.
        return Json::object({{"Dir", folder}, {"ROOT", library}, {"folder", "Books"}, {"images", {"png"}}}).dump();
    }
    testing::TempDir dir;
    store::Store store;
    std::string library;
};

TEST_F(FilesPage, RefusesFoldersOutsideTheLibraryBeforeServing) {
    // This file and the sibling folder "library" really exist, so their refusals come from not
    // being a folder and from lying outside "lib", not from a missing path.
    testing::writeFile(dir.file("lib/file.txt"), "");
    ::mkdir(dir.file("library").c_str(), 0755);
    struct Case {
        std::string input;
        std::string want;
    } cases[] = {
        {"not json", "The Library folder wasn't given."},
        {R"({"dir":"","root":"/x"})", "The Library folder wasn't given."},
        {Json::object({{"dir", library}}).dump(), "The Library folder wasn't given."},
        {input("lib"), "Files can only be sent into the Library."},
        {input(dir.file("library")), "Files can only be sent into the Library."},
        {input(library + "/../library"), "Files can only be sent into the Library."},
        {input(library + "/gone"), "That Library folder doesn't exist any more."},
        {input(library + "/file.txt"), "That Library folder doesn't exist any more."},
    };
    for (const auto &c : cases) {
        PhoneTestSession session(store, [](Req &req) { runFilesPhone(req, {}); }, c.input);
        ASSERT_TRUE(session.waitForEnd());
        EXPECT_TRUE(session.failed()) << c.input;
        // A single reply means that no "qr" step went out before the error.
        ASSERT_EQ(session.replies().size(), 1u) << c.input;
        EXPECT_EQ(session.replies()[0]["error"], c.want) << c.input;
    }
}

TEST_F(FilesPage, StoresUploadsUnderFreeNames) {
    testing::writeFile(library + "/Report.pdf", "old");
    PhoneTestSession session(store, [](Req &req) { runFilesPhone(req, {}); }, input(library));
    const auto [origin, path] = splitUrl(session.url());
    httplib::Client client(origin);
    const std::string host = origin.substr(7);
    const auto up = [&](const std::string &name, const std::string &body, httplib::Headers headers = {}) {
        auto res = client.Post((path + "/up?name=" + httplib::detail::encode_query_param(name)).c_str(), headers, body,
                               "application/octet-stream");
        EXPECT_TRUE(res);
        // Without a response this gives null, so the comparison at the call fails instead of
        // reading through an empty result.
        return res ? Unordered::parse(res->body) : Unordered();
    };
    EXPECT_EQ(up("Report.pdf", "one", {{"Origin", "http://" + host}}), Unordered::parse(R"({"ok":true,"name":"Report (2).pdf"})"));
    // The folder part before the backslash is dropped, and as "Report.pdf" and "Report (2).pdf"
    // are taken by now, the upload becomes number 3.
    EXPECT_EQ(up("..\\Report.pdf", "two"), Unordered::parse(R"({"ok":true,"name":"Report (3).pdf"})"));
    EXPECT_EQ(up("", "three"), Unordered::parse(R"({"ok":true,"name":"file"})"));
    EXPECT_EQ(testing::readFile(library + "/Report.pdf"), "old");
    EXPECT_EQ(testing::readFile(library + "/Report (3).pdf"), "two");
    struct stat info;
    ASSERT_EQ(::stat((library + "/Report (2).pdf").c_str(), &info), 0);
    // The temporary file starts as 0600 from mkostemp, so this shows that the stored file was
    // opened up for others to read.
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // Steps are counted from one: the second "file" step belongs to the second upload, "Report
    // (3).pdf".
    const auto file = session.waitForStep("file", 2);
    EXPECT_EQ(file["name"], "Report (3).pdf");
    EXPECT_EQ(file["path"], library + "/Report (3).pdf");

    auto refused = [](const char *error) { return Unordered::object({{"ok", false}, {"error", error}}); };
    EXPECT_EQ(up("empty.txt", ""), refused("That file didn't arrive whole. Try again."));
    EXPECT_EQ(up("x.txt", "x", {{"Origin", "http://evil.example"}}), refused("Refused: that didn't come from this page."));
    auto get = client.Get((path + "/up?name=x").c_str());
    ASSERT_TRUE(get);
    EXPECT_EQ(Unordered::parse(get->body), refused("Use the page to send files."));
    // The exact set also shows that the refused uploads left neither a file nor a temporary one
    // behind.
    EXPECT_EQ(names(library), (std::set<std::string>{"Report.pdf", "Report (2).pdf", "Report (3).pdf", "file"}));
}

TEST_F(FilesPage, ParallelUploadsOfOneNameGetDifferentNames) {
    PhoneTestSession session(store, [](Req &req) { runFilesPhone(req, {}); }, input(library));
    const auto [origin, path] = splitUrl(session.url());
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i)
        senders.emplace_back([&, i] {
            // Each thread has a client of its own, since requests sharing one client would wait
            // for each other and hardly overlap.
            httplib::Client client(origin);
            auto res = client.Post((path + "/up?name=same.txt").c_str(), std::string(100000, char('a' + i)),
                                   "text/plain");
            // In a lambda ASSERT_TRUE leaves just the lambda, so the thread still ends normally
            // and can be joined.
            ASSERT_TRUE(res);
            EXPECT_EQ(Unordered::parse(res->body)["ok"], true);
        });
    for (auto &t : senders)
        t.join();
    const auto stored = names(library);
    EXPECT_EQ(stored.size(), 8u);
    std::set<char> contents;
    for (const auto &name : stored)
        contents.insert(testing::readFile(library + "/" + name).at(0));
    // Each sender fills its file with its own letter, 'a' to 'h', so eight different first letters
    // mean that no upload replaced another.
    EXPECT_EQ(contents.size(), 8u);
    EXPECT_TRUE(stored.count("same.txt") && stored.count("same (8).txt"));
}

}  // namespace
}  // namespace vesk::mail
