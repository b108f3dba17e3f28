/*
 * Holds the instruction texts for a question and writes the date that goes with them. askBody
 * joins the pieces in a fixed order: the answer prompt, the date, and then the web paragraph if
 * web search is on. The wording is tied to code elsewhere, because splitQA parses the "Q:" form
 * that the prompt asks for.
 */
#include "veskmail/cmd/vesk-ai/answer_prompt.h"

#include <ctime>

#include <fmt/format.h>

namespace vesk::ai {

// The last words are left open for the date, so new instructions must go before them. The "• "
// asked for here is the same mark that tidy puts in place of "* " and "- ".
const char *const kAnswerPrompt =
    "You are the AI helper on Vellora, an e-ink writing tablet. The person writes a question by hand and you see a "
    "picture of the handwriting (or they type it). Your answer is written back on the page in handwriting.\n\n"
    "Reply in exactly this form: a first line \"Q: \" followed by the question as the person meant it, on one line "
    "(fix obvious spelling slips only), then a blank line, then your answer.\n\n"
    "Write the answer for a black-and-white e-ink screen; it may also be saved as a PDF:\n"
    "- plain text only, no Markdown: no heading marks, no bold, no tables, no code fences;\n"
    "- short paragraphs separated by a blank line;\n"
    "- list items each on its own line beginning with \"• \" (or \"1. \", \"2. \" for steps);\n"
    "- about 200 words or fewer, unless the question clearly needs more (a step-by-step guide, a full letter);\n"
    "- mathematics in plain text: powers with ^, and root and fraction signs;\n"
    "- in the same language as the question.\n\n"
    "If the picture holds no readable question, write \"Q:\" with nothing after it, then say briefly that you could "
    "not read it and suggest writing a little larger.\n\n"
    "Today is ";

// Words ahead of the "Q:" line would make splitQA take the whole text as the answer, with an empty
// question.
const char *const kWebParagraph =
    "You are connected to the internet through a web search tool; if asked whether you are online, say so. Search "
    "for anything that may have changed or that you are unsure of (news, recent events, prices, opening hours, who "
    "holds a role, latest versions, sports results, weather), and answer settled knowledge directly. Always write "
    "the \"Q:\" line first, before any search, and never say that you are searching. You may name a source briefly "
    "in words, but do not paste links.";

std::string tabletDate(std::chrono::system_clock::time_point now) {
    static const char *const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // Fills the caller's own struct, where localtime would use a shared one.
    localtime_r(&seconds, &local);
    // tm_wday counts from Sunday as 0 and tm_mon from January as 0, so both index the tables
    // directly; tm_year counts from 1900, so 2026 is held as 126.
    return fmt::format("{} {} {} {}", kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900);
}

}  // namespace vesk::ai
