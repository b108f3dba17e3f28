/*
 * Lays out a known mail store on disk and judges the JSON lines that a served request wrote. The
 * store is deleted and rewritten as a whole, so each input is meant to start from the same files.
 * The reply check parses every line through one helper and aborts at the first that breaks the
 * format, then tests the closing line for the same id and outcome.
 */
#include "fuzz/support/mail_fixture.h"

#include <filesystem>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/cmd/vesk-mail/req.h"

namespace vesk::fuzz {

std::string resetMailStore()
{
    const std::string root = scratchFolder() + "/mail";
    const std::string account = root + "/" + fixtureAccount;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    // An error here is dropped, but a folder that is missing afterwards still stops the run,
    // because writeFile aborts when it cannot open its file.
    std::filesystem::create_directories(account + "/inbox", ignored);
    // The id is spelled out here and in secrets.json while the folder takes it from
    // fixtureAccount, so all three must change together; tokens.json goes by the e-mail address
    // instead.
    writeFile(root + "/accounts.json", R"([{"id": "0a1b2c3d4e", "name": "Ada", "email": "ada@example.org",
        "provider": "Example", "kind": "microsoft", "imapHost": "imap.example.org", "imapPort": 993}])");
    writeFile(root + "/secrets.json", R"({"0a1b2c3d4e": "secret"})");
    writeFile(root + "/tokens.json", R"({"ada@example.org": {"access": "a", "refresh": "r"}})");
    writeFile(root + "/replies.txt", "# Vellora quick replies, one per line\nThanks!\n");
    writeFile(account + "/boxes.json", R"([{"Name": "INBOX", "Label": "Inbox", "Kind": 0, "Special": ""}])");
    // The box name repeats the one in boxes.json, and uid 12 is also the name of the message file
    // 12.eml.
    writeFile(account + "/inbox/index.json", R"({"box": "INBOX", "validity": 7, "updated": "2024-05-01T10:00:00Z",
        "items": [{"uid": 12, "from": "Bo", "addr": "bo@example.org", "subject": "Re: tea", "date": "2024-04-30T09:15:00+02:00",
                   "seen": false, "files": false, "snippet": "Tea at five?", "partial": false, "thread": ""}]})");
    writeFile(account + "/inbox/12.eml", "Message-ID: <1@example.org>\r\nSubject: Re: tea\r\n\r\nTea at five?\r\n");
    return root;
}

namespace {

base::Json parsedLine(const std::string &line)
{
    auto json = base::parseJson(line);
    VESK_FUZZ_CHECK(json && json->is_object(), "an output line that is no JSON object: " + line);
    return *json;
}

}  // namespace

void checkServedReplies(const std::vector<std::string> &lines, std::int64_t id, bool ok)
{
    VESK_FUZZ_CHECK(!lines.empty(), "a request that answered nothing");
    for (const std::string &line : lines) {
        const base::Json reply = parsedLine(line);
        // A size of two with both names present leaves no room for a third member.
        VESK_FUZZ_CHECK(reply.size() == 2 && reply.contains("data") && reply.contains("id"), "no data line: " + line);
        VESK_FUZZ_CHECK(reply["id"].is_number_integer() && reply["id"].get<std::int64_t>() == id,
                        "a data line with another id: " + line);
        const base::Json &data = reply["data"];
        VESK_FUZZ_CHECK(data.is_object() && data.contains("ok") && data["ok"].is_boolean(),
                        "a reply object without \"ok\": " + line);
        // rfind from position 0 can match only at the start, so this tests for a prefix; the same
        // words later in an error text pass.
        VESK_FUZZ_CHECK(!data.contains("error") || !data["error"].is_string() ||
                            data["error"].get<std::string>().rfind("The mail engine hit a problem", 0) != 0,
                        "an internal fault: " + line);
    }
    // Only the last line has to carry the failure; earlier lines may say either. The loop has
    // already proved that "ok" is a boolean there.
    if (!ok) {
        const base::Json last = parsedLine(lines.back())["data"];
        VESK_FUZZ_CHECK(!last["ok"].get<bool>() && last.contains("error") && last["error"].is_string(),
                        "a failed request whose last reply gives no reason: " + lines.back());
    }
    const base::Json done = parsedLine(mail::doneLine(id, ok));
    VESK_FUZZ_CHECK(done["id"].get<std::int64_t>() == id && done["ok"].get<bool>() == ok, "a done line for another id");
}

}  // namespace vesk::fuzz
