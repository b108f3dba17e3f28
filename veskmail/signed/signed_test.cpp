/*
 * Tests the signed-update functions with key pairs made on the spot. Tokens come from Signer,
 * which signs the same text that Verify checks, so a refusal can be provoked by spoiling one thing
 * about a token that would otherwise pass. The version and channel tests run tables of inputs and
 * expected results, with SCOPED_TRACE naming the row that fails.
 */
#include "veskmail/signed/signed.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/signed/base64.h"
#include "veskmail/signed/testkit/signer.h"

namespace vesk::signedupdate {

// This test program trusts no built-in key; the tests of Builtin swap it.
const char *const kBuiltinPublicKeyText = "";

namespace {

using testing::Signer;

// The raw literals join into one JSON object. Update has no field for "extra". The dots in the
// values do not disturb the split of the token, because the payload travels in base64, which has
// no dot.
const char *kNotice =
    R"({"version":"1.4.0","file":"vellora-1.4.0.tar.gz","sha256":"ab","size":1572864,"notes":"Fixes",)"
    R"("published":1700000000,"minOS":"3.10","maxOS":"3.20","channel":"pro","label":"Pro 1.4","extra":[1]})";

TEST(Verify, AGenuineNoticeIsDecodedWithUnknownKeysIgnored) {
    const auto signer = Signer::fresh();
    Update out;
    // The white space around the token checks that Verify trims before it splits; otherwise the
    // first part would not equal "upd1".
    const auto verified = Verify(signer.publicKey(), "upd1", "\n  " + signer.token("upd1", kNotice) + " \n", out);
    ASSERT_TRUE(verified) << verified.error().message();
    EXPECT_EQ(out.Version, "1.4.0");
    EXPECT_EQ(out.File, "vellora-1.4.0.tar.gz");
    EXPECT_EQ(out.SHA256, "ab");
    EXPECT_EQ(out.Size, 1572864);
    EXPECT_EQ(out.Notes, "Fixes");
    EXPECT_EQ(out.Published, 1700000000);
    EXPECT_EQ(out.MinOS, "3.10");
    EXPECT_EQ(out.MaxOS, "3.20");
    EXPECT_EQ(out.Channel, "pro");
    EXPECT_EQ(out.Label, "Pro 1.4");
}

// One token that must be refused. The error is a piece of the expected message, found by search,
// so text around it may change.
struct Forgery {
    const char *name;
    std::string token;
    std::string key;
    const char *error;
};

// The expected sentence tells which step of Verify must refuse the token. A check that moves to
// another place in the order shows up here as the wrong sentence, even though the token is still
// refused.
TEST(Verify, ForgedAndMalformedTokensFailWithTheirSentenceAndFillNothing) {
    const auto signer = Signer::fresh();
    const auto stranger = Signer::fresh();
    const auto good = signer.token("upd1", kNotice);
    const auto head = good.substr(0, good.rfind('.'));
    const auto payloadStart = good.find('.') + 1;
    const auto sig = good.substr(good.rfind('.') + 1);
    std::string altered = good;
    // The new letter differs from the one it replaces, so the token really changes, and it belongs
    // to the alphabet, so the payload part still looks like base64.
    altered[payloadStart + 3] = altered[payloadStart + 3] == 'A' ? 'B' : 'A';
    // Signs a payload part exactly as given, even one that is not base64. Such a token passes the
    // signature check, which is the only way to reach the errors of the decoding steps behind it.
    const auto signedGarbage = [&](const std::string &payloadPart) {
        const auto text = "upd1." + payloadPart;
        return text + "." + encodeUrlRaw(signer.signature(text));
    };
    // A signature cut to 40 characters is still good base64 for 30 bytes, so it fails as a
    // mismatch and not as "bad signature". The 31-byte key is refused by its length before any
    // signature is checked.
    const std::vector<Forgery> cases = {
        {"fourth part", good + ".x", signer.publicKey(), "not a upd1 item"},
        {"two parts", head, signer.publicKey(), "not a upd1 item"},
        {"other kind", signer.token("upd2", kNotice), signer.publicKey(), "not a upd1 item"},
        {"empty token", "", signer.publicKey(), "not a upd1 item"},
        {"signature not base64", head + ".***", signer.publicKey(), "bad signature"},
        {"short key", good, signer.publicKey().substr(0, 31), "bad signature"},
        {"another key", good, stranger.publicKey(), "signature doesn't match"},
        {"signed by a stranger", stranger.token("upd1", kNotice), signer.publicKey(), "signature doesn't match"},
        {"payload altered", altered, signer.publicKey(), "signature doesn't match"},
        {"signature cut short", head + "." + sig.substr(0, 40), signer.publicKey(), "signature doesn't match"},
        {"payload not base64", signedGarbage("@@@"), signer.publicKey(), "illegal base64 data in the payload"},
        {"payload not JSON", signedGarbage(encodeUrlRaw("{nope")), signer.publicKey(), "bad JSON"},
        {"payload a list", signedGarbage(encodeUrlRaw("[1]")), signer.publicKey(), "an update notice"},
        {"size a string", signedGarbage(encodeUrlRaw(R"({"size":"12"})")), signer.publicKey(), "size"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Update out;
        // A marker that a failed Verify must leave alone. The last rows matter most here, since
        // they fail while the payload is already being decoded.
        out.Version = "untouched";
        const auto verified = Verify(c.key, "upd1", c.token, out);
        ASSERT_FALSE(verified);
        EXPECT_NE(verified.error().message().find(c.error), std::string::npos) << verified.error().message();
        EXPECT_EQ(out.Version, "untouched");
    }
}

TEST(ParsePublic, OnlyThirtyTwoBytesOfPaddedStandardBase64Parse) {
    const auto signer = Signer::fresh();
    const auto text = signer.publicKeyText();
    // 32 bytes make 11 started groups of three, so 44 characters with one "=" at the end.
    ASSERT_EQ(text.size(), 44u);
    const auto parsed = ParsePublic(" " + text + "\n");
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(std::string(parsed->begin(), parsed->end()), signer.publicKey());

    // The key is random, so its text may hold neither "+" nor "/". Then urlSafe equals text and
    // would parse, and the list below uses text with a "!" added instead.
    std::string urlSafe = text;
    for (auto &c : urlSafe)
        c = c == '+' ? '-' : (c == '/' ? '_' : c);
    // The 43 characters are no multiple of four. The 40 characters and "QUJD" decode well but to
    // 30 and 3 bytes, so the length check refuses them. Adding "QUJD" to the text puts its "=" in
    // the middle.
    for (const std::string &bad : {std::string(), text.substr(0, 43), text.substr(0, 40), std::string("QUJD"),
                                   text + "QUJD", urlSafe == text ? text + "!" : urlSafe}) {
        SCOPED_TRACE(bad);
        const auto refused = ParsePublic(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "public key: expected 32 bytes of base64");
    }
}

TEST(Builtin, AnEmptyBuiltInKeyIsReported) {
    const auto key = Builtin();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message(), "no public key built in");
}

TEST(Base64, UrlRawRoundTripsAndStandardRejectsStrayCharacters) {
    // The lengths 0 to 4 cover an empty text, whole groups of three bytes, and remainders of one
    // and two bytes.
    for (const std::string bytes : {"", "a", "ab", "abc", "abcd", "\xff\xfe\xfd\x00\x01"}) {
        const auto decoded = decodeUrlRaw(encodeUrlRaw(bytes));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, bytes);
    }
    EXPECT_FALSE(decodeUrlRaw("QUJD="));
    EXPECT_FALSE(decodeUrlRaw("Q"));
    // The "+" belongs to the other alphabet, as does the "_" in the last check below.
    EXPECT_FALSE(decodeUrlRaw("QU+D"));
    EXPECT_EQ(decodeStandard("QUI="), "AB");
    EXPECT_FALSE(decodeStandard("QUI"));
    // Only the final "=" is taken as padding; the inner one is left for the alphabet check, which
    // refuses it.
    EXPECT_FALSE(decodeStandard("Q=I="));
    EXPECT_FALSE(decodeStandard("QU_D"));
}

struct VersionCase {
    const char *a;
    const char *b;
    int want;
};

// A part's text after its leading digits has no weight, so "2rc1" equals "2" and "beta" equals 0.
// Parts that one side lacks count as 0 too.
TEST(CompareVersions, DottedPartsCompareByTheValueOfTheirLeadingDigits) {
    const VersionCase cases[] = {
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"1.2", "1.2.0", 0},
        {"1.2rc1", "1.2", 0},
        {"1.2rc1", "1.3", -1},
        {"1.a", "1.0", 0},
        {"1.beta", "1.1", -1},
        {"", "0", 0},
        {"", "0.0.0", 0},
        {"", "0.1", -1},
        {" 2.0 ", "2", 0},
        {"1.007", "1.7", 0},
        {"1.0010", "1.9", 1},
        // Digit runs longer than any machine integer still order by value.
        {"1.99999999999999999999999999", "1.99999999999999999999999998", 1},
        {"18446744073709551616", "18446744073709551615", 1},
        {"000000000000000000000000000001", "1", 0},
        {"3.10.1", "3.10", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CompareVersions(c.a, c.b), c.want);
        // Swapping the arguments must flip the sign, so a row also covers the opposite order.
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.want);
    }
}

// One installation: the environment variable, the package folders and the PROFILE text, with the
// channel they must give.
struct PackageCase {
    const char *name;
    const char *variable;  // null: unset
    std::vector<std::string> folders;
    const char *profile;  // null: no file
    const char *want;
};

// Most rows give a later source a usable value as well, so that reading past the source that
// should decide would change the answer.
TEST(Package, TheChannelComesFromTheVariableThenTheOneFolderThenTheProfile) {
    const PackageCase cases[] = {
        {"variable wins", "games", {"pro"}, "move", "games"},
        {"variable with a capital, no fallback", "Pro", {"pro"}, "pro", ""},
        {"variable with a digit", "pro2", {}, nullptr, ""},
        {"empty variable reads the folder", "", {"pro"}, "move", "pro"},
        {"one folder", nullptr, {"pro"}, nullptr, "pro"},
        {"odd folder names do not count", nullptr, {"pro", "Move", "a-b", "x1"}, "move", "pro"},
        {"two folders give none, profile unread", nullptr, {"pro", "move"}, "games", ""},
        {"no folder reads the profile", nullptr, {}, " games\n", "games"},
        {"a profile that is no channel", nullptr, {}, "Games Pro", ""},
        {"nothing at all", nullptr, {}, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vesk::testing::TempDir root;
        vesk::testing::ScopedEnv variable("VESK_PACKAGE", c.variable);
        for (const auto &folder : c.folders)
            vesk::testing::writeFile(root.file("packages/" + folder + "/engine"), "1.0");
        // This entry has a name of lower-case letters, so only the check for a folder keeps it
        // from being counted. It also means that packages exists in the rows without folders,
        // where the listing succeeds and finds none.
        vesk::testing::writeFile(root.file("packages/file"), "a file is no package");
        if (c.profile)
            vesk::testing::writeFile(root.file("PROFILE"), c.profile);
        EXPECT_EQ(Package(root.path()), c.want);
    }
}

}  // namespace
}  // namespace vesk::signedupdate
