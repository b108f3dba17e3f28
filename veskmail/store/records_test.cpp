/*
 * Checks the JSON form of the records in both directions: the exact text and member order on
 * encoding, the members left out when they hold their default, and the input that decoding refuses
 * or tolerates. The encoding tests compare whole lines, so a reordered or renamed member shows up
 * as a failure.
 */
#include "veskmail/store/records.h"

#include <gtest/gtest.h>

namespace vesk::store {
namespace {

using base::Json;

TEST(Records, AccountMembersInOrderWithDemoOnlyWhenTrue) {
    Account a;
    a.id = "0123456789";
    a.name = "Ann";
    a.email = "ann@example.org";
    a.settings.provider = "Example";
    a.settings.kind = "password";
    a.settings.imapHost = "imap.example.org";
    a.settings.imapPort = 993;
    // With demo false the key is absent, and provider follows email directly.
    EXPECT_EQ(*base::encodeLine(Json(a)),
              R"({"id":"0123456789","name":"Ann","email":"ann@example.org","provider":"Example","kind":"password",)"
              R"("imapHost":"imap.example.org","imapPort":993,"smtpHost":"","smtpPort":0,"smtpStartTLS":false,"user":"",)"
              R"("appPassword":false,"help":"","savesSent":false,"source":"","unsupported":""})");
    a.demo = true;
    Json demo = a;
    auto keys = std::vector<std::string>{};
    for (auto &[k, v] : demo.items())
        keys.push_back(k);
    // Stops the test before the fixed positions below could index past the end.
    ASSERT_GE(keys.size(), 5u);
    EXPECT_EQ(keys[3], "demo");
    EXPECT_EQ(keys[4], "provider");
    EXPECT_EQ(decodeAccount(demo)->settings.imapPort, 993);
}

TEST(Records, IndexAndItemLeaveOutEmptyOptionalMembers) {
    Index index;
    index.box = "INBOX";
    Item item;
    item.uid = 7;
    item.date = *base::Time::parse("2024-03-01T09:30:00+01:00");
    index.items.push_back(item);
    EXPECT_EQ(*base::encodeLine(Json(index)),
              R"({"box":"INBOX","validity":0,"updated":"0001-01-01T00:00:00Z","items":[{"uid":7,"from":"","addr":"",)"
              R"("subject":"","date":"2024-03-01T09:30:00+01:00","seen":false,"files":false,"snippet":"",)"
              R"("partial":false,"thread":""}]})");
    // Now the optional members hold something, so they must appear and survive the round trip.
    index.keep = 50;
    index.total = 500;
    index.items[0].labels = {"Work"};
    Json full = index;
    EXPECT_EQ(full["keep"], 50);
    EXPECT_EQ(full["total"], 500);
    EXPECT_EQ(full["items"][0]["labels"], Json::array({"Work"}));
    Index back = *decodeIndex(full);
    // The written offset +01:00 is kept rather than turned into UTC: one hour is 3600 seconds.
    EXPECT_EQ(back.items[0].date.offsetSeconds(), 3600);
    EXPECT_EQ(back.items[0].labels, std::vector<std::string>{"Work"});
}

TEST(Records, AWronglyTypedMemberFailsTheDecoding) {
    // In turn: a text for a number inside an item, a negative for an unsigned member, a time that
    // does not parse, an object for a list, and a list for the record itself.
    for (const char *text : {R"({"items":[{"uid":"7"}]})", R"({"validity":-1})", R"({"updated":"yesterday"})",
                             R"({"items":{}})", R"([])"}) {
        // The texts are valid JSON, so a failure below comes from the decoding and not from the
        // parser.
        auto json = base::parseJson(text);
        ASSERT_TRUE(json) << text;
        EXPECT_FALSE(decodeIndex(*json)) << text;
    }
    auto nulls = base::parseJson(R"({"box":null,"items":null,"extra":{"ignored":true}})");
    EXPECT_TRUE(decodeIndex(*nulls)->items.empty());
}

}  // namespace
}  // namespace vesk::store
