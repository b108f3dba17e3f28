/*
 * Checks two lookups against tables of inputs: which srcset candidate is taken, and which picture
 * addresses are kept and made absolute. Every row sets SCOPED_TRACE, so a failed comparison names
 * the input behind it.
 */
#include <gtest/gtest.h>

#include "newsleaf/article/pictures.h"

namespace newsleaf::article {
namespace {

TEST(BestCandidate, SmallestWidthOfTwelveHundredElseLargest)
{
    // In the first row 1600 and 1200 both reach the wanted width and the smaller wins; with only
    // 300 and 800 the larger does. A comma splits candidates even inside inline data: the part
    // before it is passed over as data, which leaves "AAAA 2000w" to be picked.
    const struct {
        const char *srcset;
        std::optional<std::string> best;
    } cases[] = {
        {"a.jpg 400w, b.jpg 1600w, c.jpg 1200w", "c.jpg"},
        {"a.jpg 300w, b.jpg 800w", "b.jpg"},
        {"a.jpg 1x, b.jpg 2x", "a.jpg"},
        {"a.jpg 2000w, b.jpg 1300w, c.jpg 1250w", "c.jpg"},
        {"a.jpg wide, b.jpg 10w", "b.jpg"},
        {" , data:image/png 2000w, real.jpg 500w", "real.jpg"},
        {"data:image/png;base64,AAAA 2000w", "AAAA"},
        {"only.jpg", "only.jpg"},
        {"", std::nullopt},
        {" , ,", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.srcset);
        EXPECT_EQ(bestCandidate(c.srcset), c.best);
    }
}

TEST(ResolvePicture, OnlyHttpPicturesWeCanShow)
{
    // The base carries a file name and a query, so "b.png" has to replace "story.html?id=4" while
    // "/img/a.jpg" keeps only the scheme and host.
    const std::optional<std::string> base = "https://news.example/world/story.html?id=4";
    const struct {
        const char *text;
        std::optional<std::string> withBase;
        std::optional<std::string> withoutBase;
    } cases[] = {
        {"/img/a.jpg", "https://news.example/img/a.jpg", std::nullopt},
        {"b.png", "https://news.example/world/b.png", std::nullopt},
        {"//cdn.example/c.webp", "https://cdn.example/c.webp", std::nullopt},
        {"http://other.example/d.jpg?w=800", "http://other.example/d.jpg?w=800", "http://other.example/d.jpg?w=800"},
        {"https://x.example/logo.svg", std::nullopt, std::nullopt},
        {"https://x.example/a.GIF", std::nullopt, std::nullopt},
        {"https://x.example/a.gif?format=jpg", std::nullopt, std::nullopt},
        {"ftp://x.example/a.jpg", std::nullopt, std::nullopt},
        {"javascript:alert(1)", std::nullopt, std::nullopt},
        {"data:image/jpeg;base64,AAAA", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(resolvePicture(c.text, base), c.withBase);
        EXPECT_EQ(resolvePicture(c.text, std::nullopt), c.withoutBase);
    }
}

}  // namespace
}  // namespace newsleaf::article
