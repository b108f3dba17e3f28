/*
 * Pins down the sentences people see when a service call fails, mostly through tables of inputs
 * and exact expected texts. The tests move from the helpers, serviceName and unknownModel, to the
 * replies built on them by chatError and netError. cutWhole is tested here as well, since
 * chatError relies on it to shorten plain bodies. A changed wording therefore has to be changed
 * here too.
 */
#include "veskmail/cmd/vesk-ai/service_errors.h"

#include <gtest/gtest.h>

#include "veskmail/cmd/vesk-ai/text_cut.h"

namespace vesk::ai {
namespace {

using base::Error;

// The blank bases stand for the default service. The mixed-case host shows that the name comes out
// in lowercase, the numeric address that a port is kept, and the last two cases that a base
// without a scheme, or one starting with a slash, still gives a name that isn't empty.
TEST(ServiceName, NamesKnownServicesAndOtherwiseTheHost) {
    struct Case {
        const char *base;
        const char *name;
    } cases[] = {
        {"", "Gemini"},
        {"  ", "Gemini"},
        {"https://generativelanguage.googleapis.com/v1beta", "Gemini"},
        {"https://api.anthropic.com/v1", "Claude"},
        {"https://openrouter.ai/api/v1", "OpenRouter"},
        {"https://api.openai.com/v1", "OpenAI"},
        {"https://LLM.Example.org/v1/chat", "llm.example.org"},
        {"http://10.0.0.5:8080/v1", "10.0.0.5:8080"},
        {"llm.example.org", "llm.example.org"},
        {"/just/a/path", "/just/a/path"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serviceName(c.base), c.name) << c.base;
}

// The last cases fail one condition each: "model is overloaded" has the word but no phrase, and
// "resource not found" has a phrase but not the word. "MODEL NOT FOUND" shows that case doesn't
// matter.
TEST(UnknownModel, NeedsTheWordModelAndAPhrase) {
    struct Case {
        const char *message;
        bool unknown;
    } cases[] = {
        {"The model `gpt-9` does not exist", true},
        {"MODEL NOT FOUND", true},
        {"gpt-x is not a valid model ID", true},
        {"Invalid model: foo", true},
        {"unknown model 'x'", true},
        {"No endpoints found for model x", true},
        {"This model is not available in your region", true},
        {"model is overloaded", false},
        {"resource not found", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unknownModel(c.message), c.unknown) << c.message;
}

// The 400 appears twice with different results: a plain body saying that the model does not exist
// gives the model sentence, while the JSON body gives the general one with the status in it. In
// the first, the line feed at the end has to be trimmed or it would land before the full stop. The
// 422 has an empty JSON message, so the whole body is shown instead. From 500 on, the body is left
// out of the sentence.
TEST(ChatError, MapsStatusesToCodesAndSentences) {
    const std::string json = R"({"error":{"message":"Something went wrong","type":"x"}})";
    struct Case {
        const char *base;
        long status;
        std::string body;
        const char *code;
        std::string error;
    } cases[] = {
        {"https://api.openai.com/v1", 401, json, "badkey",
         "OpenAI didn't accept the key. Check it in the helper's settings (⋯)."},
        {"https://openrouter.ai/api/v1", 403, json, "badkey",
         "OpenRouter didn't accept the key. Check it in the helper's settings (⋯)."},
        {"https://openrouter.ai/api/v1", 402, json, "quota",
         "OpenRouter: the account is out of credit. Add credit, or choose another model or service in the helper's "
         "settings (⋯)."},
        {"", 429, json, "quota", "Gemini is limiting requests right now. Wait a minute and try again."},
        {"https://llm.example.org/v1", 404, json, "other",
         "llm.example.org doesn't know that model: Something went wrong. Check the model name in the helper's "
         "settings (⋯)."},
        {"https://api.openai.com/v1", 400, "The model foo does not exist\n", "other",
         "OpenAI doesn't know that model: The model foo does not exist. Check the model name in the helper's "
         "settings (⋯)."},
        {"https://api.openai.com/v1", 400, json, "other", "OpenAI error 400: Something went wrong"},
        {"https://api.openai.com/v1", 422, R"({"error":{"message":""}})", "other",
         R"(OpenAI error 422: {"error":{"message":""}})"},
        {"https://api.openai.com/v1", 500, json, "other", "OpenAI is busy right now. Please try again in a moment."},
        {"https://api.openai.com/v1", 503, "", "other", "OpenAI is busy right now. Please try again in a moment."},
    };
    for (const auto &c : cases) {
        const auto reply = chatError(c.base, c.status, c.body);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.code, c.code) << c.status << " " << c.body;
        EXPECT_EQ(reply.error, c.error) << c.status << " " << c.body;
    }
}

TEST(ChatError, APlainBodyIsCutToWholeCharactersWithin200Bytes) {
    // 199 bytes, then a two-byte character across the 200th byte.
    const std::string body = "  " + std::string(199, 'a') + "é and more";
    // The two leading spaces are trimmed before the cut. If they counted towards the 200 bytes,
    // 198 letters would remain instead of 199.
    const auto reply = chatError("", 400, body);
    EXPECT_EQ(reply.error, "Gemini error 400: " + std::string(199, 'a'));
    // A message from JSON is not cut.
    const std::string longMessage(300, 'm');
    // At 300 bytes the message is well over the limit for plain bodies, yet it has to come back
    // complete.
    EXPECT_EQ(chatError("", 400, R"({"error":{"message":")" + longMessage + R"("}})").error,
              "Gemini error 400: " + longMessage);
}

// The limit is in bytes, and a character that doesn't fit completely is left out. With "a€b" and a
// limit of 3, one byte goes to the letter and two are left for a character that needs three, so
// "a" remains; a limit of 4 keeps both.
TEST(CutWhole, NeverSplitsACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string kept;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"aé", 2, "a"},             // é is two bytes
        {"a€b", 3, "a"},            // € is three bytes
        {"a€b", 4, "a€"},
        {"😀x", 3, ""},             // four bytes
        {"😀x", 4, "😀"},
        {"a\x80\x80\x80\x80", 3, "a\x80\x80"},  // stray continuation bytes: at most three are backed over
    };
    for (const auto &c : cases)
        EXPECT_EQ(cutWhole(c.text, c.max), c.kept) << c.text << " at " << c.max;
}

// The wrapped errors check that wrap keeps the kind, since netError chooses its sentence by kind
// and not by text. In the deadline case the error is of the general kind, so the flag alone has to
// bring about the time-out sentence. The certificate case is the one where the error's own message
// must appear.
TEST(NetError, SentencesByKindOfFailure) {
    struct Case {
        const char *name;
        Error error;
        bool deadlinePassed;
        std::string sentence;
    } cases[] = {
        {"time-out", Error::timeout("POST https://x/: i/o timeout"), false,
         "Gemini took too long to answer. Check Wi-Fi and try again."},
        {"deadline over", Error::other("stream ended"), true,
         "Gemini took too long to answer. Check Wi-Fi and try again."},
        {"wrapped time-out", Error::timeout("i/o timeout").wrap("POST https://x/"), false,
         "Gemini took too long to answer. Check Wi-Fi and try again."},
        {"name look-up", Error::dns("x.test", "lookup x.test: no such host").wrap("POST https://x.test/"), false,
         "Can't reach Gemini. Check that Wi-Fi is connected."},
        {"refused", Error::network("POST https://x/: dial tcp 1.2.3.4:443: Connection refused"), false,
         "Can't reach Gemini. Check that Wi-Fi is connected."},
        {"certificate", Error::tls("POST https://x/: certificate verify failed: self-signed"), false,
         "Can't reach Gemini: POST https://x/: certificate verify failed: self-signed"},
    };
    // The code is the same for all of these failures; what differs is the sentence.
    for (const auto &c : cases) {
        const auto reply = netError(c.error, c.deadlinePassed);
        EXPECT_EQ(reply.code, "offline") << c.name;
        EXPECT_EQ(reply.error, c.sentence) << c.name;
    }
}

// An unknown service is named by its host, a known one by its display name. The replacement runs
// over the finished sentence, so the word Gemini inside the error's own message changes as well.
TEST(NetError, AnotherServiceIsNamedByItsHost) {
    const auto timeout = serviceNetError("https://llm.example.org/v1/chat", Error::timeout("i/o timeout"));
    EXPECT_EQ(timeout.error, "llm.example.org took too long to answer. Check Wi-Fi and try again.");
    const auto other = serviceNetError("https://api.anthropic.com", Error::other("Gemini-like text"));
    EXPECT_EQ(other.error, "Can't reach Claude: Claude-like text");
}

}  // namespace
}  // namespace vesk::ai
