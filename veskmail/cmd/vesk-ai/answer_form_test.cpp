/*
 * Checks splitQA and tidy with tables of inputs and expected results, without any service or
 * files. The first table includes texts cut off at various points, as they occur while an answer
 * streams in. The second also holds inputs that look like Markdown but must come through
 * unchanged. Each check prints its input on failure, which tells the cases apart.
 */
#include "veskmail/cmd/vesk-ai/answer_form.h"

#include <gtest/gtest.h>

namespace vesk::ai {
namespace {

// "Q" alone stays unsettled, while "Quite a start" is settled as an answer without a question,
// because its second letter rules out the "Q:" form.
TEST(SplitQA, DividesAlongTheAnswerForm) {
    struct Case {
        const char *text;
        const char *question;
        const char *answer;
        bool settled;
    } cases[] = {
        {"Q: What is 2+2?\n\nIt is 4.", "What is 2+2?", "It is 4.", true},
        {"q:  spaced out  \r\n\r\n  Answer\nsecond line", "spaced out", "Answer\nsecond line", true},
        {"\n \r\nQ: after blank lines\nA", "after blank lines", "A", true},
        {"Q:\n\nI couldn't read that.", "", "I couldn't read that.", true},
        {"Q: still being written", "still being written", "", false},
        {"Q:", "", "", false},
        {"Q", "", "", false},
        {"q", "", "", false},
        {"", "", "", false},
        {"  \n", "", "", false},
        {"No question line here.", "", "No question line here.", true},
        {"Quite a start", "", "Quite a start", true},
        {"x", "", "x", true},
    };
    for (const auto &c : cases) {
        const auto split = splitQA(c.text);
        EXPECT_EQ(split.question, c.question) << c.text;
        EXPECT_EQ(split.answer, c.answer) << c.text;
        EXPECT_EQ(split.settled, c.settled) << c.text;
    }
}

// Only "* " and "- " at the start of a line count as list marks, so "-item" and "2 - 1 = 1" are
// kept. Empty lines between paragraphs are kept too.
TEST(Tidy, RemovesTheMarkdownHabits) {
    struct Case {
        const char *text;
        const char *tidied;
    } cases[] = {
        {"## Title\nText", "Title\nText"},
        {"   ###   Indented heading  \nx", "Indented heading\nx"},
        {"#", ""},
        {"Birds:\n  * robin", "Birds:\n  • robin"},
        {"  * item", "• item"},  // the whole answer is trimmed
        {"- item\n- other", "• item\n• other"},
        {"-item and *stars*", "-item and *stars*"},
        {"*not a list", "*not a list"},
        {"This is **bold** and __under__.", "This is bold and under."},
        {"- **Bold item**", "• Bold item"},
        {"a\r\nb\r\n", "a\nb"},
        {"\n\n  keep inner  \n\n", "keep inner"},
        {"line\n\n\nnext", "line\n\n\nnext"},
        {"2 - 1 = 1", "2 - 1 = 1"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tidy(c.text), c.tidied) << c.text;
}

}  // namespace
}  // namespace vesk::ai
