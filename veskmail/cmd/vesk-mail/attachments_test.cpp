// Which files may leave the tablet as attachments, and how they are read.

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/attachments.h"

namespace vesk::mail {
namespace {

using vesk::testing::writeFile;
namespace fs = std::filesystem;

// Builds a tablet in miniature in a temporary folder: Documents, a stock store named by the
// environment variable, a mail store with credentials beside its messages, and a folder outside
// them.
class AttachmentsTest : public ::testing::Test {
protected:
    // Each file's content is its own relative path, which lets a test tell which file was really
    // read.
    AttachmentsTest() : library("VESK_RM_LIBRARY", dir.file("xochitl").c_str()), store(dir.file("mail")) {
        for (const char *file : {"Documents/a.pdf", "Documents/sub/b.txt", "xochitl/doc.pdf", "outside/s.txt",
                                 "mail/secrets.json", "mail/tokens.json", "mail/accounts.json",
                                 "mail/aaaaaaaaaa/INBOX/index.json", "mail/aaaaaaaaaa/INBOX/1.eml",
                                 "mail/aaaaaaaaaa/INBOX/1.files/p.png"})
            writeFile(dir.file(file), file);
        // Two links lie in Documents but lead to refused files; the third lies outside and leads
        // to a permitted one. Together they show that the target decides, not the place of the
        // link.
        fs::create_symlink(dir.file("outside/s.txt"), dir.file("Documents/link.txt"));
        fs::create_symlink(dir.file("mail/secrets.json"), dir.file("Documents/secrets-link.txt"));
        fs::create_symlink(dir.file("Documents/a.pdf"), dir.file("outside/into-documents.pdf"));
    }

    // Declared first because the initialisers of library and store both call dir.file, and members
    // are initialised in the order of declaration.
    vesk::testing::TempDir dir;
    vesk::testing::ScopedEnv library;
    store::Store store;
};

// Covers plain paths, links, parent steps and the folders themselves. The cases with "none" go
// through a folder that doesn't exist, so canonical fails and the cleaning of the text alone has
// to catch the parent steps.
TEST_F(AttachmentsTest, OnlyFilesBelowThePermittedFoldersAfterLinksAreResolved) {
    struct Case {
        const char *path;
        bool allowed;
    };
    const Case cases[] = {
        {"Documents/a.pdf", true},
        {"Documents/sub/b.txt", true},
        {"Documents/missing.pdf", true},  // refused later, when it is read
        {"xochitl/doc.pdf", true},
        {"mail/aaaaaaaaaa/INBOX/1.eml", true},
        {"mail/aaaaaaaaaa/INBOX/1.files/p.png", true},
        {"outside/into-documents.pdf", true},
        {"Documents", false},
        {"Documents/", false},
        {"outside/s.txt", false},
        {"Documents/link.txt", false},
        {"Documents/secrets-link.txt", false},
        {"mail/secrets.json", false},
        {"mail/tokens.json", false},
        {"mail/accounts.json", false},
        {"mail/aaaaaaaaaa/INBOX/index.json", false},
        {"mail/aaaaaaaaaa/INBOX/../../secrets.json", false},
        {"mail/aaaaaaaaaa/../../outside/s.txt", false},
        {"Documents/../outside/s.txt", false},
        {"Documents/none/../../outside/s.txt", false},
        {"Documents/none/../../outside/missing.txt", false},
    };
    // The failing path is added to the message, as the loop would otherwise not show which case
    // broke.
    for (const Case &c : cases)
        EXPECT_EQ(attachable(store, dir.file(c.path)).has_value(), c.allowed) << c.path;
    EXPECT_FALSE(attachable(store, "").has_value());
}

// The variable replaces the stock folder instead of adding to it, so there are still three roots
// and a path in the usual place is refused.
TEST_F(AttachmentsTest, TheDefaultStockStoreIsNoLongerPermittedWhenTheVariableNamesAnother) {
    const auto roots = attachRoots(store);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[1], dir.file("Documents"));
    EXPECT_EQ(roots[2], dir.file("xochitl"));
    EXPECT_FALSE(attachable(store, "/home/root/.local/share/remarkable/xochitl/x.pdf").has_value());
}

// Checks the limit from both sides: exactly 20 << 20 bytes pass, one byte more fails alone, and
// two files of 12 MiB fail by their sum. The refusal of a path and a missing file give different
// sentences.
TEST_F(AttachmentsTest, ReadingFailsWithTheFirstFaultsSentence) {
    writeFile(dir.file("Documents/big1"), std::string(12 << 20, 'a'));
    writeFile(dir.file("Documents/big2"), std::string(12 << 20, 'b'));
    writeFile(dir.file("Documents/exact"), std::string(20 << 20, 'c'));
    writeFile(dir.file("Documents/over"), std::string((20 << 20) + 1, 'd'));
    struct Case {
        std::vector<std::pair<const char *, const char *>> files;  // path, name
        const char *error;
    };
    // Kept in a named string because the cases store its c_str pointer, which has to stay valid
    // through the loop.
    const std::string tooBig = "The attachments are too big to send (over 20 MB together).";
    const Case cases[] = {
        {{{"Documents/big1", "one"}, {"Documents/big2", "two"}}, tooBig.c_str()},
        {{{"Documents/over", "over"}}, tooBig.c_str()},
        {{{"Documents/a.pdf", "a.pdf"}, {"outside/s.txt", "s.txt"}}, "s.txt can't be attached"},
        {{{"mail/secrets.json", "keys"}}, "keys can't be attached"},
        {{{"Documents/gone.pdf", "gone.pdf"}}, "gone.pdf isn't on the tablet"},
        {{{"Documents/exact", "exact"}}, nullptr},
    };
    for (const Case &c : cases) {
        std::vector<Attachment> attachments;
        for (auto [path, name] : c.files)
            attachments.push_back({dir.file(path), name, ""});
        auto files = readAttachments(store, attachments);
        if (c.error) {
            ASSERT_FALSE(files) << c.files.front().second;
            EXPECT_EQ(files.error().message(), c.error);
        } else {
            ASSERT_TRUE(files) << files.error().message();
            // The one case without an error has a single file, which is why the count and size are
            // fixed here.
            ASSERT_EQ(files->size(), 1u);
            EXPECT_EQ((*files)[0].data.size(), std::size_t(20 << 20));
        }
    }
}

TEST_F(AttachmentsTest, TheTypeIsTheGivenOneOrTheExtensionsOrNone) {
    struct Case {
        const char *name, *type, *expected;
    };
    for (const Case &c : {Case{"Report.PDF", "", "application/pdf"}, Case{"notes", "", ""},
                          Case{"a.pdf", "text/x-mine", "text/x-mine"}, Case{"archive.tar.unknown", "", ""},
                          Case{"photo.jpg", "", "image/jpeg"}}) {
        // The path is a.pdf in each case and only the name varies, so an expected "image/jpeg" or
        // an empty type proves that the name is consulted and not the path.
        auto files = readAttachments(store, {{dir.file("Documents/a.pdf"), c.name, c.type}});
        ASSERT_TRUE(files);
        EXPECT_EQ((*files)[0].type, c.expected) << c.name;
        EXPECT_EQ((*files)[0].name, c.name);
        EXPECT_EQ((*files)[0].data, "Documents/a.pdf");
    }
}

}  // namespace
}  // namespace vesk::mail
