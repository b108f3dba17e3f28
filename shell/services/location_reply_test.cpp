// The location reply read as untrusted input.
#include <gtest/gtest.h>

#include "shell/services/location_reply.h"

namespace {

TEST(LocationReply, Readings)
{
    // Rows with ok set to false expect no value, so their empty reply is never compared. The wrong
    // types row shows that nothing is converted: the text "38" does not become a latitude, nor the
    // number 7 a city. In the control characters row the escape character goes but the printable
    // [2J behind it stays.
    const struct {
        const char *name;
        QByteArray output;
        bool ok;
        location::Reply reply;
    } cases[] = {
        {"Lisbon",
         R"({"status":"success","country":"Portugal","city":"Lisbon","lat":38.7223,"lon":-9.1393,"timezone":"Europe/Lisbon"})",
         true, {"Europe/Lisbon", "Lisbon", "Portugal", 38.7223, -9.1393}},
        {"no place", R"({"status":"success"})", true, {"", "", "", 0, 0}},
        {"wrong types", R"({"status":"success","city":7,"country":["x"],"lat":"38","lon":true,"timezone":1})", true,
         {"", "", "", 0, 0}},
        {"coordinates out of range", R"({"status":"success","lat":90.5,"lon":-180.01})", true, {"", "", "", 0, 0}},
        {"coordinates at the edges", R"({"status":"success","lat":-90,"lon":180})", true, {"", "", "", -90, 180}},
        // Numbers beyond a double make the whole document unreadable.
        {"huge numbers", R"({"status":"success","lat":1e999,"lon":-1e400})", false, {}},
        {"tiny numbers", R"({"status":"success","lat":1e-300,"lon":-0.0})", true, {"", "", "", 1e-300, 0}},
        {"control characters", "{\"status\":\"success\",\"city\":\"Lis\\u0007bon\\n\\u001b[2J\",\"country\":\"Port\\u0085ugal\\t\"}",
         true, {"", "Lisbon[2J", "Portugal", 0, 0}},
        {"other members ignored", R"({"status":"success","query":"1.2.3.4","city":"Oslo"})", true, {"", "Oslo", "", 0, 0}},
        {"fail", R"({"status":"fail","message":"private range"})", false, {}},
        {"status in capitals", R"({"status":"Success"})", false, {}},
        {"no status", R"({"city":"Lisbon"})", false, {}},
        {"an array", R"([{"status":"success"}])", false, {}},
        {"not JSON", "<html>502 Bad Gateway</html>", false, {}},
        {"empty", "", false, {}},
        {"cut short", R"({"status":"success","city":"Lis)", false, {}},
    };
    for (const auto &c : cases) {
        const std::optional<location::Reply> reply = location::readReply(c.output);
        // A wrong has_value ends the whole test here, since the lines below read through the
        // optional; the comparisons after it only record a failure and let the other rows run.
        ASSERT_EQ(reply.has_value(), c.ok) << c.name;
        // Reached only when no value was expected, so this row is done.
        if (!reply)
            continue;
        EXPECT_EQ(reply->timeZone, c.reply.timeZone) << c.name;
        EXPECT_EQ(reply->city, c.reply.city) << c.name;
        EXPECT_EQ(reply->country, c.reply.country) << c.name;
        // Compares within a few representable steps, not within a fixed distance: 1e-300 would not
        // pass for 0, while -0.0 and 0 count as equal, which the tiny numbers row needs.
        EXPECT_DOUBLE_EQ(reply->latitude, c.reply.latitude) << c.name;
        EXPECT_DOUBLE_EQ(reply->longitude, c.reply.longitude) << c.name;
    }
}

TEST(LocationReply, LengthLimit)
{
    // The reader ignores the pad member, so it can stretch a good reply to an exact length without
    // changing its meaning.
    const QByteArray head = R"({"status":"success","city":"Lisbon","pad":")";
    const QByteArray tail = R"("})";
    // The fixed parts take 43 and 2 bytes, which leaves 65536 - 45 = 65491 for the padding.
    const qsizetype room = location::replyLimit - head.size() - tail.size();
    const QByteArray atLimit = head + QByteArray(room, 'x') + tail;
    ASSERT_EQ(atLimit.size(), location::replyLimit);
    EXPECT_TRUE(location::readReply(atLimit).has_value());
    // One byte more makes 65537. The text is still valid JSON with a good status, so only its
    // length can be the reason for the refusal.
    EXPECT_FALSE(location::readReply(head + QByteArray(room + 1, 'x') + tail).has_value());
}

}  // namespace
