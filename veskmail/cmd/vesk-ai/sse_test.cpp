/*
 * Feeds SseReader the same streams in pieces of different sizes and compares the payloads
 * collected. readInPieces does the feeding for most cases, while readSSE is called directly once,
 * for a stream over the default limit. Stopping early must not count as a failure, but a line that
 * is too long must.
 */
#include "veskmail/cmd/vesk-ai/sse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::ai {
namespace {

struct Collected {
    std::vector<std::string> payloads;
    bool failed = false;
};

// A stopAfter of 0 means that the handler never asks to stop. finish is called even after feed
// returned false, because that is where a stored error comes out.
Collected readInPieces(std::string_view stream, std::size_t pieceSize, std::size_t maxLine = kMaxEventLine,
                       std::size_t stopAfter = 0) {
    Collected collected;
    SseReader reader(
        [&](std::string_view payload) {
            collected.payloads.emplace_back(payload);
            return stopAfter == 0 || collected.payloads.size() < stopAfter;
        },
        maxLine);
    for (std::size_t at = 0; at < stream.size(); at += pieceSize) {
        if (!reader.feed(stream.substr(at, pieceSize)))
            break;
    }
    collected.failed = !reader.finish();
    return collected;
}

TEST(ReadSSE, PayloadsComeOutTheSameWhateverThePieces) {
    struct Case {
        const char *name;
        std::string stream;
        std::vector<std::string> payloads;
    } cases[] = {
        {"plain", "data: one\n\ndata: two\n\n", {"one", "two"}},
        {"carriage returns", "data: one\r\n\r\ndata:two  \r\n\r\n", {"one", "two"}},
        {"event names and comments", "event: message\n: keep-alive\nid: 4\ndata: {\"a\":1}\n\nretry: 10\n",
         {"{\"a\":1}"}},
        {"DONE ends reading", "data: one\n\ndata: [DONE]\n\ndata: after\n\n", {"one"}},
        {"last line without a line feed", "data: one\n\ndata: last", {"one", "last"}},
        {"data without space", "data:x\n", {"x"}},
        {"not at the line start", " data: no\nxdata: no\nDATA: no\n", {}},
        {"empty payload", "data:\n\n", {""}},
        {"empty stream", "", {}},
    };
    for (const auto &c : cases) {
        // Pieces of one byte split the "data:" prefix and part a carriage return from its line
        // feed. The last size is larger than the stream, so all of it arrives in a single piece.
        for (std::size_t pieceSize : {std::size_t(1), std::size_t(2), std::size_t(7), c.stream.size() + 1}) {
            const auto got = readInPieces(c.stream, pieceSize);
            EXPECT_EQ(got.payloads, c.payloads) << c.name << ", pieces of " << pieceSize;
            EXPECT_FALSE(got.failed) << c.name;
        }
    }
}

TEST(ReadSSE, TheHandlerStopsReadingWithoutError) {
    // The handler answers false on its second payload, so "c" must not reach it.
    const auto got = readInPieces("data: a\n\ndata: b\n\ndata: c\n\n", 3, kMaxEventLine, 2);
    EXPECT_EQ(got.payloads, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(got.failed);
}

TEST(ReadSSE, ALineLongerThanTheLimitIsAReadError) {
    const std::string longLine = "data: " + std::string(100, 'x') + "\n";
    // The long line has 106 bytes before its line feed. In pieces of 5, pending_ reaches 48 bytes
    // and the next piece would make 53, over the limit of 50, so reading fails before the line is
    // complete and the third line is not read.
    const auto tooLong = readInPieces("data: first\n" + longLine + "data: never\n", 5, 50);
    EXPECT_EQ(tooLong.payloads, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(tooLong.failed);
    // Exactly at the limit is still a line.
    const auto atLimit = readInPieces(std::string("data:") + std::string(45, 'y') + "\n", 4, 50);
    // The five bytes of "data:" and 45 letters make exactly 50; the line feed doesn't count.
    EXPECT_EQ(atLimit.payloads.size(), 1u);
    EXPECT_FALSE(atLimit.failed);

    // The length is checked before the prefix, so even a line that would be ignored is an error
    // once it is too long.
    const auto whole = readSSE(std::string(kMaxEventLine + 1, 'z'), [](std::string_view) { return true; });
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().message().find("longer than"), std::string::npos);
}

}  // namespace
}  // namespace vesk::ai
