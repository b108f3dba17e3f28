// The mail store's files as the engine reads them back: the input replaces
// one file of a small store (the first byte says which) and every command
// that reads the store runs over it, as do the store's own readers. The
// first byte names the file: a accounts, s secrets, t tokens, r quick
// replies, b mailbox list, i inbox index, m message file.
// Properties: damaged files read as empty rather than failing a command in
// an unforeseen way (checkServedReplies), and no account read back names a
// folder outside the store.
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/mail_fixture.h"
#include "veskmail/cmd/vesk-mail/dispatcher.h"
#include "veskmail/cmd/vesk-mail/serve.h"

namespace {

// The first byte of the input names the file that the rest replaces; any
// other byte picks one by its value.
const struct {
    char letter;
    const char *file;
} files[] = {
    {'a', "accounts.json"},
    {'s', "secrets.json"},
    {'t', "tokens.json"},
    {'r', "replies.txt"},
    {'b', "0a1b2c3d4e/boxes.json"},
    {'i', "0a1b2c3d4e/inbox/index.json"},
    {'m', "0a1b2c3d4e/inbox/12.eml"},
};

const char *fileFor(std::uint8_t first)
{
    for (const auto &entry : files)
        if (entry.letter == char(first))
            return entry.file;
    return files[first % std::size(files)].file;
}

const std::vector<std::vector<std::string>> readers = {
    {"accounts"},
    {"unread"},
    {"replies"},
    {"list", vesk::fuzz::fixtureAccount, ""},
    {"find", "tea"},
    {"remove", vesk::fuzz::fixtureAccount},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string root = vesk::fuzz::resetMailStore();
    vesk::fuzz::writeFile(root + "/" + fileFor(data[0]), vesk::fuzz::asText(data + 1, size - 1));
    const vesk::store::Store store(root);

    for (const auto &account : store.accounts())
        VESK_FUZZ_CHECK(vesk::store::safeAccountId(account.id), "an account id that leaves the store: " + account.id);
    (void)store.secrets();
    (void)store.boxes(vesk::fuzz::fixtureAccount);
    (void)store.loadIndex("INBOX", vesk::fuzz::fixtureAccount);

    std::int64_t id = 0;
    for (const auto &words : readers) {
        vesk::fuzz::KeptLines out;
        vesk::mail::Req req(vesk::base::Context().withCancel(), ++id, nullptr, true, out, store);
        const bool ok = vesk::mail::runRequest(req, words, vesk::mail::commands());
        vesk::fuzz::checkServedReplies(out.lines, id, ok);
    }
    return 0;
}
