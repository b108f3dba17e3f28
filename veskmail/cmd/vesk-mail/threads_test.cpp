/*
 * Checks thread keys from plain text up to whole indexes. The threadKey and headerOf tests work on
 * literals alone; the ensureThreads test puts one message file into a temporary store and calls
 * the function twice; the adoptThreads test builds its indexes in memory. Table rows carry a why
 * text that is printed when the row fails.
 */
#include "veskmail/cmd/vesk-mail/threads.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::mail {
namespace {

// The rows follow the order in which threadKey tries its sources. In the first two spoiled rows
// the key is "s:hi" although a well-formed Message-ID line is present, because one unreadable line
// discards the whole block, not just itself.
TEST(ThreadKey, IdentifiersFirstThenTheSubject) {
    struct Case {
        const char *why, *header, *subject, *key;
    } cases[] = {
        {"first of References", "References: <a@x> <b@x>\r\nIn-Reply-To: <b@x>\r\nMessage-ID: <c@x>", "Re: Hi", "<a@x>"},
        {"folded References", "References:\r\n <a@x>\r\n\t<b@x>\r\nMessage-ID: <c@x>", "", "<a@x>"},
        {"In-Reply-To alone", "In-Reply-To: <p@x> <q@x>\nSubject: Re: Hi", "Re: Hi", "<p@x>"},
        {"empty References falls through", "References:   \nMessage-ID: <m@x>", "", "<m@x>"},
        {"the message's own id", "Message-ID:  <m@x>  \nSubject: Hi", "Hi", "<m@x>"},
        {"names without case", "message-id: <m@x>", "", "<m@x>"},
        {"no identifiers", "Subject: Re: AW: Plans\nFrom: a@x", "Re: AW: Plans", "s:plans"},
        {"a counted prefix", "X: y", "SV [2]: Plans", "s:plans"},
        {"forward of a reply", "X: y", "  Fwd: Re:  PLANS ", "s:plans"},
        {"every marker word", "X: y", "re:fw:fwd:aw:tr:sv:vs:wg:rif:antw: Plans", "s:plans"},
        {"a prefix only at the start", "X: y", "Plans Re: later", "s:plans re: later"},
        {"a word that only begins like one", "X: y", "Report: numbers", "s:report: numbers"},
        {"a line without colon spoils the block", "Message-ID: <m@x>\nno colon here", "Re: Hi", "s:hi"},
        {"a continuation first spoils the block", " <m@x>\nMessage-ID: <m@x>", "Hi", "s:hi"},
        {"a bad field name spoils the block", "Message ID: <m@x>", "Hi", "s:hi"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(threadKey(c.header, c.subject), c.key) << c.why;
}

TEST(HeaderOf, CrlfBlankLineBeforeLfBlankLineBeforeAll) {
    EXPECT_EQ(headerOf("A: 1\r\nB: 2\r\n\r\nbody\n\nmore"), "A: 1\r\nB: 2");
    // The CRLF blank line wins although the LF one stands before it, so the result keeps a piece
    // of the body.
    EXPECT_EQ(headerOf("A: 1\n\nbody\r\n\r\nmore"), "A: 1\n\nbody");
    EXPECT_EQ(headerOf("A: 1\nB: 2\n\nbody"), "A: 1\nB: 2");
    EXPECT_EQ(headerOf("A: 1"), "A: 1");
}

TEST(EnsureThreads, FillsOnlyEmptyKeysFromTheMessageFiles) {
    vesk::testing::TempDir dir;
    store::Store store(dir.path());
    const std::string box = store.boxDir("Work", "0123456789");
    // This References line stands after the blank line, so the key must still come from
    // Message-ID.
    vesk::testing::writeFile(box + "/1.eml", "Message-ID: <one@x>\r\nSubject: Hi\r\n\r\nReferences: <not@header>\r\n");
    store::Index index;
    index.items.resize(3);
    index.items[0].uid = 1;
    index.items[1].uid = 2;  // its file is gone
    index.items[2].uid = 3;
    index.items[2].thread = "<kept@x>";

    EXPECT_TRUE(ensureThreads(store, "Work", index, "0123456789"));
    EXPECT_EQ(index.items[0].thread, "<one@x>");
    EXPECT_EQ(index.items[1].thread, "u:2");
    EXPECT_EQ(index.items[2].thread, "<kept@x>");
    // By now each item has a key, "u:2" included, so the missing file is not tried again and
    // nothing changes.
    EXPECT_FALSE(ensureThreads(store, "Work", index, "0123456789"));
}

TEST(AdoptThreads, FillsOnlyKeylessItemsOfTheSameMailboxState) {
    auto index = [](std::uint32_t validity, std::vector<std::pair<std::uint32_t, const char *>> items) {
        store::Index i;
        i.validity = validity;
        for (auto [uid, thread] : items) {
            i.items.emplace_back();
            i.items.back().uid = uid;
            i.items.back().thread = thread;
        }
        return i;
    };
    // UID 3 is listed without a key and so is no source: the first row reports a change for 5 and
    // 4 while 3 stays empty.
    const store::Index keyed = index(7, {{5, "<five@x>"}, {4, "<four@x>"}, {3, ""}});
    struct Case {
        const char *why;
        store::Index current;
        bool changed;
        std::vector<std::string> threads;
    } cases[] = {
        {"unchanged meanwhile", index(7, {{5, ""}, {4, ""}, {3, ""}}), true, {"<five@x>", "<four@x>", ""}},
        {"a new message came in", index(7, {{6, ""}, {5, ""}}), true, {"", "<five@x>"}},
        {"a key written meanwhile stays", index(7, {{5, "<other@x>"}}), false, {"<other@x>"}},
        {"the mailbox was renumbered", index(8, {{5, ""}}), false, {""}},
    };
    // Not const, since adoptThreads writes into c.current.
    for (auto &c : cases) {
        // The return value and the keys are checked apart, because true does not mean that no key
        // is missing: UID 6 is unknown to keyed and stays empty beside the filled UID 5.
        EXPECT_EQ(adoptThreads(c.current, keyed), c.changed) << c.why;
        std::vector<std::string> threads;
        for (const auto &item : c.current.items)
            threads.push_back(item.thread);
        EXPECT_EQ(threads, c.threads) << c.why;
    }
}

}  // namespace
}  // namespace vesk::mail
