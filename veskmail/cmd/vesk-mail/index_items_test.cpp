// Index items made from fetched messages.
#include "veskmail/cmd/vesk-mail/index_items.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::mail {
namespace {

using vesk::testing::fileExists;
using vesk::testing::readFile;

// Leaves raw empty by default, which makes itemFrom return before it writes a file or decodes a
// text. The fixed date plays the server's arrival date, so a case that expects
// 2024-02-03T04:05:06Z shows that the header's own date was not used.
imap::Fetched fetched(std::uint32_t uid, std::string header, std::string raw = "") {
    imap::Fetched f;
    f.uid = uid;
    f.header = std::move(header);
    f.raw = std::move(raw);
    f.date = *base::Time::parse("2024-02-03T04:05:06Z");
    return f;
}

// The cases reach each kind of thread key: the Message-ID when there are no References, the first
// entry of References (first@x, not second@x), and without either "s:" plus the subject in lower
// case with its reply marks cut, so "AW: SV [2]: Lunch" gives "s:lunch".
TEST(ItemFromTest, TheHeaderGivesSenderSubjectDateAndThread) {
    vesk::testing::TempDir dir;
    struct Case {
        const char *header;
        const char *from, *addr, *subject, *date, *thread;
    } cases[] = {
        {"From: Bo Jones <bo@example.org>\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
         "Date: Tue, 5 Mar 2024 10:00:00 +0100\r\nMessage-ID: <a@x>\r\n",
         "Bo Jones", "bo@example.org", "Grüße", "2024-03-05T10:00:00+01:00", "<a@x>"},
        // No name: the address stands in; no date: the server's arrival date.
        {"From: bo@example.org\r\nSubject: Re: Lunch\r\nReferences: <first@x> <second@x>\r\n", "bo@example.org",
         "bo@example.org", "Re: Lunch", "2024-02-03T04:05:06Z", "<first@x>"},
        {"From: bo@example.org\r\nSubject: AW: SV [2]: Lunch\r\nDate: never\r\n", "bo@example.org",
         "bo@example.org", "AW: SV [2]: Lunch", "2024-02-03T04:05:06Z", "s:lunch"},
        // A block that does not read: empty sender and subject.
        {"this is no header\r\n", "", "", "", "2024-02-03T04:05:06Z", "s:"},
    };
    // The cases can share UID 3 and one folder because none carries a text, so no case leaves a
    // file for the next.
    for (const auto &c : cases) {
        const store::Item item = itemFrom(fetched(3, c.header), dir.path());
        EXPECT_EQ(item.from, c.from) << c.header;
        EXPECT_EQ(item.addr, c.addr) << c.header;
        EXPECT_EQ(item.subject, c.subject) << c.header;
        // Compared as text, so the first case also pins the +01:00 offset of its Date line, which
        // a comparison of instants would miss.
        EXPECT_EQ(item.date.format(), c.date) << c.header;
        EXPECT_EQ(item.thread, c.thread) << c.header;
        EXPECT_EQ(item.snippet, "");
        EXPECT_FALSE(item.files);
    }
    EXPECT_FALSE(fileExists(dir.file("3.eml")));  // no text was fetched
}

TEST(ItemFromTest, AFetchedTextIsStoredWholeAndGivesSnippetAndFiles) {
    vesk::testing::TempDir dir;
    const std::string header = "From: Bo <bo@example.org>\r\nSubject: Report\r\n";
    // The message repeats the header lines and adds two parts: a plain text that should become the
    // snippet and a PDF that should set the files flag.
    const std::string raw = header +
                            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                            "--b\r\nContent-Type: text/plain\r\n\r\nThe report is attached.\r\n"
                            "--b\r\nContent-Type: application/pdf; name=r.pdf\r\nContent-Disposition: attachment; "
                            "filename=r.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b--\r\n";
    auto message = fetched(42, header, raw);
    message.seen = true;
    message.partial = true;
    message.labels = {"Work"};
    const store::Item item = itemFrom(message, dir.path());
    EXPECT_EQ(item.uid, 42u);
    EXPECT_TRUE(item.seen);
    // partial is copied only when a text came with the message, so this check needs the raw text
    // above.
    EXPECT_TRUE(item.partial);
    EXPECT_TRUE(item.files);
    EXPECT_EQ(item.snippet, "The report is attached.");
    EXPECT_EQ(item.labels, std::vector<std::string>{"Work"});
    EXPECT_EQ(readFile(dir.file("42.eml")), raw);
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("42.eml").c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field, which leaves owner read
    // and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fileExists(dir.file("42.eml.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("42.files")));  // decoded without a folder for parts
}

TEST(ItemFromTest, AFailedWriteStillGivesTheItem) {
    vesk::testing::TempDir dir;
    // A rename can't put a file over a folder, so the write fails whatever rights the test runs
    // with.
    std::filesystem::create_directories(dir.file("7.eml"));  // a folder where the file would go
    const store::Item item = itemFrom(fetched(7, "Subject: Hi\r\n", "Subject: Hi\r\n\r\nHello there\r\n"), dir.path());
    EXPECT_EQ(item.subject, "Hi");
    EXPECT_EQ(item.snippet, "Hello there");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("7.eml")));
}

}  // namespace
}  // namespace vesk::mail
