/*
 * Pins where multipartParts cuts a body, with a table of bodies, boundaries and the raw parts
 * expected, copied into owned strings for comparing and printing.
 */
#include "veskmail/msg/multipart.h"

#include <gtest/gtest.h>

namespace vesk::msg::internal {
namespace {

using Parts = std::vector<std::string>;

Parts split(std::string_view body, std::string_view boundary) {
    Parts out;
    for (auto p : multipartParts(body, boundary))
        out.emplace_back(p);
    return out;
}

// A part starts right after its delimiter line, so the empty header of the first body's second
// part stays as a leading "\r\n". Two delimiters in a row give an empty part, because the line
// break is not cut back past the part's start.
TEST(Multipart, RawPartsBetweenDelimiters) {
    const struct {
        std::string body, boundary;
        Parts parts;
    } cases[] = {
        {"preamble\r\n--b\r\nA: 1\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\nepilogue", "b", {"A: 1\r\n\r\none", "\r\ntwo"}},
        {"--b\nA: 1\n\none\n--b--\n", "b", {"A: 1\n\none"}},
        {"--b  \t\r\n\r\npadded\r\n--b-- \r\n", "b", {"\r\npadded"}},
        // A line that only begins with the delimiter belongs to the part.
        {"--b\r\n\r\n--bc is text\r\n--b--", "b", {"\r\n--bc is text"}},
        {"--b\r\n\r\nno end\r\nmore", "b", {"\r\nno end\r\nmore"}},
        {"--b\r\n\r\nlast\r\n--b\r\n", "b", {"\r\nlast"}},
        {"--b\r\n--b\r\n\r\nx\r\n--b--", "b", {"", "\r\nx"}},
        {"--b--\r\n--b\r\n\r\nafter the end\r\n", "b", {}},
        {"no delimiter at all", "b", {}},
        {"--\r\n\r\nx\r\n--\r\n", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split(c.body, c.boundary), c.parts) << c.body;
}

}  // namespace
}  // namespace vesk::msg::internal
