// Extraction measured on pages written for this test, whose main text is
// marked by hand with a data-main attribute: precision and recall of the
// extracted words, per page and over the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "newsleaf/article/article.h"
#include "newsleaf/article/node_text.h"

namespace newsleaf::article {
namespace {

using WordCounts = std::map<std::string, int>;

// Any byte that is not alphanumeric ends a word, so "don't" counts as "don" and "t". Both sides of
// the comparison are split the same way. The unsigned char casts are needed because the ctype
// functions are undefined for negative values.
void countWords(std::string_view text, WordCounts &counts)
{
    std::string word;
    const auto flush = [&] {
        if (!word.empty())
            ++counts[word];
        word.clear();
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else
            flush();
    }
    // The text may end inside a word, which no separator has counted yet.
    flush();
}

void markedText(const GumboNode *node, WordCounts &counts)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    // Stops at the outermost marked element, so a mark nested inside it doesn't count its words
    // twice.
    if (attribute(node, "data-main")) {
        countWords(childrenText(node), counts);
        return;
    }
    for (unsigned i = 0; i < node->v.element.children.length; ++i)
        markedText(static_cast<const GumboNode *>(node->v.element.children.data[i]), counts);
}

int total(const WordCounts &counts)
{
    int n = 0;
    for (const auto &[word, count] : counts)
        n += count;
    return n;
}

// Counts shared words with repeats: a word found three times in one and twice in the other adds
// two.
int overlap(const WordCounts &a, const WordCounts &b)
{
    int n = 0;
    for (const auto &[word, count] : a)
        if (auto it = b.find(word); it != b.end())
            n += std::min(count, it->second);
    return n;
}

struct OutputDeleter {
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

TEST(Corpus, PrecisionAndRecallOfExtractedWords)
{
    const char *folder = std::getenv("ARTICLE_CORPUS");
    // The corpus folder comes from the environment; without it the test fails rather than passing
    // unmeasured.
    ASSERT_NE(folder, nullptr);
    int extractedAll = 0, markedAll = 0, sharedAll = 0, pages = 0;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".html")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &path : files) {
        std::ifstream in(path);
        std::stringstream html;
        html << in.rdbuf();
        const std::string document = html.str();

        WordCounts marked;
        // The nodes point into document, which is declared earlier and so outlives them.
        const std::unique_ptr<GumboOutput, OutputDeleter> out(gumbo_parse(document.c_str()));
        markedText(out->root, marked);
        const auto blocks = Extract(document, "https://pages.example/story");
        ASSERT_TRUE(blocks) << path;
        WordCounts extracted;
        for (const Block &block : *blocks)
            countWords(block.Text, extracted);

        const int shared = overlap(extracted, marked);
        // With 100 words extracted, 80 marked and 72 shared, precision is 0.72 and recall 0.9. An
        // empty side gives 0 instead of a division by zero.
        const double precision = total(extracted) ? double(shared) / total(extracted) : 0;
        const double recall = total(marked) ? double(shared) / total(marked) : 0;
        std::printf("%-16s precision %.3f recall %.3f (%d words extracted, %d marked)\n",
                    path.filename().c_str(), precision, recall, total(extracted), total(marked));
        // A single page only has to pass this loose bound; the strict 0.9 applies to the whole
        // corpus.
        EXPECT_GT(recall, 0.5) << path;
        extractedAll += total(extracted);
        markedAll += total(marked);
        sharedAll += shared;
        ++pages;
    }
    // Without pages the ratios below would divide zero by zero.
    ASSERT_GT(pages, 0);
    // Taken from the summed words, so long pages weigh more than short ones.
    const double precision = double(sharedAll) / extractedAll;
    const double recall = double(sharedAll) / markedAll;
    std::printf("overall          precision %.3f recall %.3f over %d pages\n", precision, recall, pages);
    EXPECT_GE(precision, 0.9);
    EXPECT_GE(recall, 0.9);
}

}  // namespace
}  // namespace newsleaf::article
