/*
 * Checks the query encoder, the name reader and the record reader against exact bytes. Well-formed
 * parts come from the testkit's encodedName, rr and replyOf; broken input is either written by
 * hand or made by cutting a good reply short.
 */
#include "veskmail/cmd/vesk-print/mdns.h"

#include <gtest/gtest.h>

#include "veskmail/cmd/vesk-print/testkit/dns_message.h"

namespace vesk::print {
namespace {

using namespace testing;

// One name has a final dot and the other has none, yet both must encode alike. Behind each name
// come the type, 0x000c for PTR, and the class 0x8001.
TEST(Question, AsksForUnicastRepliesOneQuestionPerName) {
    std::string expected("\0\0\0\0\0\x02\0\0\0\0\0\0", 12);
    expected += encodedName("_ipp._tcp.local") + std::string("\0\x0c\x80\x01", 4);
    expected += encodedName("_ipps._tcp.local") + std::string("\0\x0c\x80\x01", 4);
    EXPECT_EQ(question({"_ipp._tcp.local.", "_ipps._tcp.local"}, dnsType::ptr), expected);
}

TEST(ReadName, FollowsPointersAndEndsBehindTheFirst) {
    std::string datagram = std::string(12, '\0') + encodedName("printer.local");  // at 12
    std::size_t second = datagram.size();
    // The pointer 0xc00c leads to offset 12, where printer.local begins, right behind the twelve
    // header bytes.
    datagram += std::string("\x06office\xc0\x0c", 9);
    auto name = readName(datagram, second);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->name, "office.printer.local");
    EXPECT_EQ(name->next, datagram.size());
}

TEST(ReadName, FailsOnLoopsAndCuts) {
    struct Case {
        const char *what;
        std::string datagram;
        std::size_t offset;
    } cases[] = {
        {"a pointer to itself", std::string("\xc0\x00", 2), 0},
        {"a label past the end", std::string("\x05" "ab", 3), 0},
        {"a pointer cut in half", std::string("\x02" "ab\xc0", 4), 0},
        {"no end", std::string("\x02" "ab", 3), 0},
        {"an offset past the end", std::string("\0", 1), 4},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(readName(c.datagram, c.offset)) << c.what;

    // Nineteen pointers are allowed, the twentieth is not.
    auto chain = [](int pointers) {
        // Offset 0 holds an empty name. Pointer i sits at 1 + 2 * i, the first leading to 0 and
        // each later one to its predecessor: chain(3) is 00 c000 c001 c003. Reading from the last
        // pointer follows all of them.
        std::string d("\0", 1);
        for (int i = 0; i < pointers; ++i)
            d += std::string{'\xc0', static_cast<char>(i == 0 ? 0 : 1 + 2 * (i - 1))};
        return d;
    };
    EXPECT_TRUE(readName(chain(19), 1 + 2 * 18));
    EXPECT_FALSE(readName(chain(20), 1 + 2 * 19));
}

TEST(Records, KeepWhatCameBeforeABrokenRecord) {
    std::string a = rr("Host.Local", dnsType::a, std::string("\x0a\0\0\x05", 4));
    std::string good = replyOf({a});
    auto one = records(good);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "host.local");
    EXPECT_EQ(one[0].typ, dnsType::a);
    EXPECT_EQ(one[0].data, std::string_view("\x0a\0\0\x05", 4));
    EXPECT_EQ(good.substr(one[0].start, 4), std::string("\x0a\0\0\x05", 4));

    std::string cut = replyOf({a, a});
    // Leaves the second record three of its four address bytes, so only the first is kept.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(records(cut).size(), 1u);

    std::string withQuestion = question({"x.local"}, dnsType::a);
    // Byte 7 is the low half of the answer count, which question leaves at zero.
    withQuestion[7] = 1;  // one answer behind the question
    EXPECT_EQ(records(withQuestion + a).size(), 1u);
    // The question's name claims a 63-byte label with only 26 bytes left. Without its end the
    // answers can't be located.
    std::string badQuestion = std::string("\0\0\0\0\0\x01\0\x01\0\0\0\0\x3f", 13) + a;
    EXPECT_TRUE(records(badQuestion).empty());
    EXPECT_TRUE(records(good.substr(0, 11)).empty());
}

}  // namespace
}  // namespace vesk::print
