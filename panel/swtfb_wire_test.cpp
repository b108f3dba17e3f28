/*
 * Checks the display protocol's pure functions without a socket or a shared file. Requests are
 * encoded, decoded, clamped to a panel and reassembled from pieces of a stream, and panel sizes
 * are parsed from text and tested against the limits. Most tests are tables of cases run through
 * one function, with the values placed on or just past a boundary. The assembler test relies on
 * encodeUpdate both to build its stream and to compare results.
 */
#include "panel/swtfb_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using swtfb::ClampedUpdate;
using swtfb::SwtfbUpdate;

TEST(SwtfbWire, RequestIsSixLittleEndianWordsWithTopBeforeLeft)
{
    // The first four words hold the bytes 1 to 16 in stream order, so a swapped field or byte
    // shows up at once. The flag bit 31 lands in the last byte as 0x80.
    const SwtfbUpdate update{0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du, swtfb::COLOR, swtfb::wantAck};
    const swtfb::RequestBytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                          0x0D, 0x0E, 0x0F, 0x10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(swtfb::encodeUpdate(update), expected);

    const SwtfbUpdate decoded = swtfb::decodeUpdate(expected);
    EXPECT_EQ(decoded.top, update.top);
    EXPECT_EQ(decoded.left, update.left);
    EXPECT_EQ(decoded.width, update.width);
    EXPECT_EQ(decoded.height, update.height);
    EXPECT_EQ(decoded.mode, update.mode);
    EXPECT_EQ(decoded.flags, update.flags);
}

TEST(SwtfbWire, ClampsEveryRequestIntoThePanel)
{
    // A 64 by 48 panel; big is the largest 32-bit value, for which a sum such as left + width
    // would wrap around.
    constexpr std::uint32_t W = 64, H = 48, big = 0xFFFFFFFFu;
    // A request lists top before left, while the expected result starts with the mode and has left
    // before top. For "left far right of the panel", left 164 becomes 63 and the width becomes
    // min(10, 64 - 63) = 1. For "bottom edge cut", top 40 leaves min(20, 48 - 40) = 8 rows.
    const struct {
        const char *label;
        SwtfbUpdate request;
        ClampedUpdate expected;
    } cases[] = {
        {"inside", {5, 10, 8, 4, swtfb::FAST, 0}, {swtfb::FAST, 10, 5, 8, 4, false}},
        {"left far right of the panel", {0, W + 100, 10, 1, swtfb::FAST, 0}, {swtfb::FAST, W - 1, 0, 1, 1, false}},
        {"huge width reaches the right edge", {2, 20, big, 3, swtfb::CLEAN, 0}, {swtfb::CLEAN, 20, 2, W - 20, 3, false}},
        {"huge everything", {big, big, big, big, 7, 0}, {7, W - 1, H - 1, 1, 1, false}},
        {"bottom edge cut", {40, 0, W, 20, swtfb::COLOR, 0}, {swtfb::COLOR, 0, 40, W, 8, false}},
        {"zero width is the whole panel in mode 2", {3, 4, 0, 5, swtfb::COLOR, 0}, {swtfb::CLEAN, 0, 0, W, H, true}},
        {"zero height is the whole panel in mode 2", {3, 4, 5, 0, swtfb::SLEEP, 0}, {swtfb::CLEAN, 0, 0, W, H, true}},
        {"other mode numbers pass unchanged", {0, 0, 1, 1, 12345, 0}, {12345, 0, 0, 1, 1, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(swtfb::clampUpdate(c.request, W, H), c.expected);
    }
}

TEST(SwtfbWire, OnePixelPanel)
{
    // The smallest panel that clampUpdate accepts: panelHeight - 1 is 0, so top 9 becomes 0 and
    // height 9 becomes 1.
    EXPECT_EQ(swtfb::clampUpdate({9, 9, 9, 9, swtfb::FAST, 0}, 1, 1), (ClampedUpdate{swtfb::FAST, 0, 0, 1, 1, false}));
}

TEST(SwtfbWire, AssemblesRequestsFromReadsOfAnySize)
{
    // The two requests differ in every field, so bytes that slip from one into the other change
    // the result.
    const SwtfbUpdate first{1, 2, 3, 4, swtfb::FAST, 0}, second{5, 6, 7, 8, swtfb::COLOR, swtfb::wantAck};
    std::vector<unsigned char> stream;
    for (const SwtfbUpdate &update : {first, second}) {
        const auto bytes = swtfb::encodeUpdate(update);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // The sizes in each row add up to 48, the length of two requests. In the last row, 23 bytes
    // leave one free; the read of 2 is split into 1 that completes the first request and 1 that
    // starts the second, and the final 23 complete that.
    const struct {
        const char *label;
        std::vector<std::size_t> reads;
    } cases[] = {
        {"whole requests", {24, 24}},
        {"10 bytes then 14", {10, 14, 10, 14}},
        {"byte by byte", std::vector<std::size_t>(48, 1)},
        {"across the boundary", {23, 2, 23}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        swtfb::RequestAssembler assembler;
        std::vector<SwtfbUpdate> got;
        std::size_t at = 0;
        for (std::size_t read : c.reads) {
            // A read never takes more than the rest of the current request.
            while (read > 0) {
                const std::size_t take = std::min(read, assembler.spaceLeft());
                std::copy_n(stream.begin() + std::ptrdiff_t(at), take, assembler.space());
                at += take;
                read -= take;
                // received must be told exactly what was copied into space(), since it moves the
                // fill position by that count.
                if (const auto request = assembler.received(take))
                    got.push_back(*request);
            }
        }
        ASSERT_EQ(got.size(), 2u);
        // SwtfbUpdate has no equality operator, so the encoded bytes are compared instead.
        EXPECT_EQ(swtfb::encodeUpdate(got[0]), swtfb::encodeUpdate(first));
        EXPECT_EQ(swtfb::encodeUpdate(got[1]), swtfb::encodeUpdate(second));
        // A full 24 bytes of space means that no part of a request is left over.
        EXPECT_EQ(assembler.spaceLeft(), swtfb::requestSize);
    }
}

}  // namespace

namespace {

TEST(SwtfbWire, APanelDimensionIsAPositiveDecimalInteger)
{
    // Parsing is strict: from_chars skips no spaces and takes no plus sign, and the whole text
    // must be used, so "0x40" fails because reading stops at the x after 0. "010" is read in base
    // 10 as 10. 2147483647 is the largest 32-bit int, and one more is out of range.
    const struct {
        const char *value;
        std::optional<int> expected;
    } cases[] = {
        {"954", 954}, {"1", 1}, {"010", 10}, {"0", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt},
        {nullptr, std::nullopt}, {"12px", std::nullopt}, {" 12", std::nullopt}, {"12 ", std::nullopt},
        {"0x40", std::nullopt}, {"+12", std::nullopt}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(swtfb::panelDimension(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

TEST(SwtfbWire, EachDimensionFallsBackOnItsOwn)
{
    // One bad value does not discard the other: "0" with "2160" gives 954 by 2160. The last row
    // uses a different fallback, to show that the result follows the argument.
    const struct {
        const char *width;
        const char *height;
        swtfb::PanelSize fallback;
        swtfb::PanelSize expected;
    } cases[] = {
        {"1620", "2160", swtfb::paperProMove, {1620, 2160}},
        {nullptr, nullptr, swtfb::paperProMove, {954, 1696}},
        {"0", "2160", swtfb::paperProMove, {954, 2160}},
        {"1620", "tall", swtfb::paperProMove, {1620, 1696}},
        {nullptr, "-1", {1, 1}, {1, 1}},
    };
    for (const auto &c : cases) {
        const swtfb::PanelSize size = swtfb::panelSizeOr(c.width, c.height, c.fallback);
        EXPECT_EQ(size.width, c.expected.width) << (c.width ? c.width : "(unset)");
        EXPECT_EQ(size.height, c.expected.height) << (c.height ? c.height : "(unset)");
    }
}

TEST(SwtfbWire, PanelsTooLargeForTheirFramebufferAreNotUsable)
{
    // Each side may be at most 16384 and the area at most 67108864 pixels. 16384 by 4096 and 8192
    // by 8192 both meet that area exactly, while 16384 by 4097 is one row too many. The 16385
    // cases have a small area and fail on the side alone.
    const struct {
        swtfb::PanelSize size;
        bool usable;
    } cases[] = {
        {{954, 1696}, true},
        {{1620, 2160}, true},
        {{1, 1}, true},
        {{16384, 4096}, true},
        {{8192, 8192}, true},
        {{16385, 1}, false},
        {{1, 16385}, false},
        {{16384, 4097}, false},
        {{100000, 100000}, false},
        {{2147483647, 1}, false},
        {{0, 10}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(swtfb::panelSizeUsable(c.size), c.usable) << c.size.width << "x" << c.size.height;
    }
}

}  // namespace
