// detect and add of the real program for providers the built-in table
// knows: answered without any network (the sandbox has none).
#include <gtest/gtest.h>

#include "testing/sandbox_guard.h"
#include "testing/test_support.h"
#include "veskmail/base/json.h"

namespace {

// Initialised before main, so the guard has been called before a test can start the program. The
// value itself is not read afterwards, hence maybe_unused.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using vesk::base::Json;

// Each call starts a new process, so what carries over between two calls with the same dir is what
// the program stored under its mail directory. The input text is how add receives its JSON.
vesk::testing::ProcessResult mail(const vesk::testing::TempDir &dir, std::vector<std::string> words,
                                  std::string input = "") {
    words.insert(words.begin(), vesk::testing::builtProgram("vesk-mail"));
    vesk::testing::ProcessOptions options;
    options.env["VESK_MAIL_DIR"] = dir.file("mail");
    options.input = std::move(input);
    options.timeout = std::chrono::seconds(60);
    return vesk::testing::runProcess(words, options);
}

TEST(DetectProgram, KnownProvidersOffline) {
    vesk::testing::TempDir dir;
    struct Case {
        const char *address;
        const char *provider;
        const char *imapHost;
    } cases[] = {{"ann@gmail.com", "Gmail", "imap.gmail.com"},
                 {"Ann@Hotmail.com", "Outlook", "outlook.office365.com"},
                 {"ann@proton.me", "Proton Mail", ""}};
    for (const auto &c : cases) {
        const auto r = mail(dir, {"detect", c.address});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto reply = vesk::base::parseJson(r.out);
        ASSERT_TRUE(reply) << r.out;
        EXPECT_EQ((*reply)["ok"], true);
        EXPECT_EQ((*reply)["settings"]["provider"], c.provider);
        EXPECT_EQ((*reply)["settings"]["imapHost"], c.imapHost);
        EXPECT_EQ((*reply)["settings"]["user"], c.address);
    }
}

TEST(DetectProgram, AddRefusesWhatTheTableRulesOut) {
    vesk::testing::TempDir dir;
    struct Case {
        // The raw strings hold \r\n as JSON escapes, so the program decodes a real line break into
        // the address; the expected error shows it escaped again.
        const char *input;
        const char *error;
    } cases[] = {
        {R"({"email": "ann@proton.me", "password": "x"})",
         "Proton Mail only works with other mail apps through Proton Mail Bridge on a computer, which a tablet "
         "can't run."},
        {R"({"email": "ann@outlook.com", "password": "x"})", "This is a Microsoft account: use Microsoft sign-in"},
        {R"({"email": "ann@gmail.com\r\nRCPT TO:<x@y>", "password": "x"})",
         "\"ann@gmail.com\\r\\nRCPT TO:<x@y>\" is not an email address"},
    };
    for (const auto &c : cases) {
        const auto r = mail(dir, {"add"}, c.input);
        EXPECT_EQ(r.exitCode, 1) << c.input;
        const auto reply = vesk::base::parseJson(r.out);
        ASSERT_TRUE(reply) << r.out;
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_EQ((*reply)["error"], c.error);
        EXPECT_TRUE((*reply)["settings"].is_object());
    }
    // All the refusals above used this same dir, so the empty list shows that none of them left an
    // account behind.
    EXPECT_EQ(mail(dir, {"accounts"}).out, "{\"accounts\":[],\"ok\":true}\n");
}

}  // namespace
