// The contacts page: cards counted, photos removed, and the operations a
// phone calls.
#include "veskmail/cmd/vesk-mail/phone_contacts.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/phone_test_session.h"

namespace vesk::mail {
namespace {

using base::Json;
using Unordered = nlohmann::json;

// Besides capitals, trailing blanks and CR LF, the last row holds near misses that count as
// nothing: a leading blank, a letter too many, the words inside a note, and a line cut short. An
// END line isn't needed for a card to count.
TEST(CardCount, CountsBeginLinesInAnyCase) {
    struct Case {
        const char *vcf;
        int want;
    } cases[] = {
        {"", 0},
        {"BEGIN:VCARD\nFN:A\nEND:VCARD\n", 1},
        {"begin:vcard\nEND:VCARD\nBegin:VCard  \t\nEND:VCARD", 2},
        {"BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\n", 2},
        {" BEGIN:VCARD\nBEGIN:VCARDS\nNOTE:BEGIN:VCARD\nBEGIN:VCAR", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cardCount(c.vcf), c.want) << c.vcf;
}

// In the first row the three folded lines go with their PHOTO line, and TEL, which starts without
// a blank, ends the removal. Where the removed line is the last one, as with "photo:x", no line
// end is left behind.
TEST(NoPhotos, RemovesPhotoPropertiesAndOnlyThem) {
    struct Case {
        const char *what;
        const char *in;
        const char *want;
    } cases[] = {
        {"folded photo over many lines",
         "BEGIN:VCARD\nFN:A\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\n BBBB\n\tCCCC\n DDDD\nTEL:1\nEND:VCARD",
         "BEGIN:VCARD\nFN:A\nTEL:1\nEND:VCARD"},
        {"grouped photo with parameters", "FN:A\nitem1.PHOTO;VALUE=uri:http://x\n more\nEMAIL:a@b", "FN:A\nEMAIL:a@b"},
        {"a note mentioning .PHOTO after its colon stays", "NOTE:see item.PHOTO here\nphoto:x", "NOTE:see item.PHOTO here"},
        {"continuations of kept lines stay", "NOTE:one\n two\nFN:A", "NOTE:one\n two\nFN:A"},
        {"CR LF becomes LF", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n", "BEGIN:VCARD\nFN:A\nEND:VCARD\n"},
        {"a line without a colon", "X-ITEM.PHOTO\nFN:A", "FN:A"},
        {"a lone CR stays", "FN:A\rB", "FN:A\rB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(noPhotos(c.in), c.want) << c.what;
}

class ContactsPage : public ::testing::Test {
protected:
    // Builds the store from dir, which must therefore be declared before it.
    ContactsPage() : store(dir.file("mail")) {}
    testing::TempDir dir;
    store::Store store;
};

TEST_F(ContactsPage, OffersTheTabletsContactsAndTakesThePhones) {
    // Two cards, one of them in lower case and both with CR LF, so the count of 2 relies on both
    // being recognised.
    const std::string tablet = "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\nbegin:vcard\r\nFN:Bo\r\nEND:VCARD\r\n";
    PhoneTestSession session(store, [](Req &req) { runContactsPhone(req, {}); }, tablet);
    const auto [origin, path] = splitUrl(session.url());
    httplib::Client client(origin);

    auto info = client.Get((path + "/info").c_str());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body, "{\"count\":2}\n");
    auto download = client.Get((path + "/contacts.vcf").c_str());
    ASSERT_TRUE(download);
    // The tablet's own text goes out byte for byte, CR LF included; only what the phone sends is
    // rewritten.
    EXPECT_EQ(download->body, tablet);
    EXPECT_EQ(download->get_header_value("Content-Type"), "text/vcard; charset=utf-8");
    EXPECT_EQ(download->get_header_value("Content-Disposition"), "attachment; filename=\"" + contactsFileName() + "\"");
    EXPECT_EQ(download->get_header_value("Cache-Control"), "no-store");
    // The step reaches the shell as a result of the download alone, since the test never loads the
    // page.
    EXPECT_EQ(session.waitForStep("downloaded")["ok"], true);

    const std::string phone = "BEGIN:VCARD\r\nFN:Cy\r\nPHOTO:AAA\r\n BBB\r\nEND:VCARD\r\n";
    // The member is written in capitals on purpose: the server takes it for "vcf" all the same.
    auto sent = client.Post((path + "/send").c_str(), Json::object({{"VCF", phone}}).dump(), "application/json");
    ASSERT_TRUE(sent);
    // nlohmann::json compares objects by their members whatever their order, so the check doesn't
    // depend on how the reply is laid out.
    EXPECT_EQ(Unordered::parse(sent->body), Unordered::parse(R"({"ok":true,"count":1})"));
    const auto vcf = session.waitForStep("vcf");
    // The PHOTO line and its folded second line are gone, and the line ends are now LF.
    EXPECT_EQ(vcf["vcf"], "BEGIN:VCARD\nFN:Cy\nEND:VCARD\n");
    EXPECT_EQ(vcf["count"], 1);
}

TEST_F(ContactsPage, RefusesWhatIsNoContactsFile) {
    // Started without any tablet contacts, which is why the count and the download at the end are
    // empty.
    PhoneTestSession session(store, [](Req &req) { runContactsPhone(req, {}); });
    const auto [origin, path] = splitUrl(session.url());
    httplib::Client client(origin);
    const std::string broken = "That file didn't arrive whole. Try again.";
    const std::string notVcf = "That isn't a contacts file (.vcf). Export your contacts to a file first.";
    // The first four rows fail while the body is read. The last two are read, but hold no card, an
    // absent vcf counting as empty text.
    struct Case {
        const char *method;
        std::string body;
        std::string want;
    } cases[] = {
        {"GET", "", broken},
        {"POST", "not json", broken},
        {"POST", "[1]", broken},
        {"POST", R"({"vcf":5})", broken},
        {"POST", R"({"vcf":"FN:nobody"})", notVcf},
        {"POST", R"({})", notVcf},
    };
    for (const auto &c : cases) {
        auto res = std::string(c.method) == "GET" ? client.Get((path + "/send").c_str())
                                                  : client.Post((path + "/send").c_str(), c.body, "application/json");
        ASSERT_TRUE(res) << c.body;
        // A refusal is an ordinary 200 answer with ok set to false, because the page's script
        // looks at the JSON and not at the status.
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(Unordered::parse(res->body), Unordered::object({{"ok", false}, {"error", c.want}})) << c.body;
    }
    auto info = client.Get((path + "/info").c_str());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body, "{\"count\":0}\n");
    auto download = client.Get((path + "/contacts.vcf").c_str());
    ASSERT_TRUE(download);
    EXPECT_EQ(download->body, "");
    // No "vcf" step is listed, so none of the six refused bodies reached the shell, while the
    // empty download still counts as one.
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"qr", "downloaded"}));
}

}  // namespace
}  // namespace vesk::mail
