/*
 * Feeds single engine lines to parseEngineLine and compares the kind, id and ok that come back.
 * One table covers accepted lines, lines with an id but no usable content, and lines whose id is
 * refused; the data map is compared separately at the end.
 */
#include "shell/tools/engine_line.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char *line;
    EngineLine::Kind kind;
    int id;
    bool ok;
};

TEST(EngineLine, ReadsIdsOnlyFromWholeNumbersInRange)
{
    using K = EngineLine::Kind;
    // Rows with id 7 and Unusable show that a good id survives bad content. In the first row "ok"
    // sits inside "data", so the line's own ok stays false.
    const LineCase cases[] = {
        {R"({"id":7,"data":{"ok":true,"n":1}})", K::Data, 7, false},
        {" {\"id\":7,\"done\":true,\"ok\":true}\r", K::Done, 7, true},
        {R"({"id":7,"done":true})", K::Done, 7, false},
        {R"({"id":7,"done":false,"data":{"ok":false}})", K::Data, 7, false},
        {R"({"id":7,"done":"yes","ok":true})", K::Unusable, 7, false},
        {R"({"id":7,"data":[1,2]})", K::Unusable, 7, false},
        {R"({"id":7})", K::Unusable, 7, false},
        {R"({"id":-3,"done":true,"ok":true})", K::Done, -3, true},
        {R"({"id":"7","done":true})", K::Unusable, 0, false},
        {R"({"id":7.5,"done":true})", K::Unusable, 0, false},
        {R"({"id":7.0,"done":true,"ok":true})", K::Done, 7, true},
        {R"({"id":1e10,"done":true})", K::Unusable, 0, false},
        {R"({"id":-1e300,"done":true})", K::Unusable, 0, false},
        {R"({"id":0,"done":true})", K::Unusable, 0, false},
        {R"({"done":true})", K::Unusable, 0, false},
        {R"([{"id":7,"done":true}])", K::Unusable, 0, false},
        {"{\"id\":7,\"done\":tr", K::Unusable, 0, false},
        {"", K::Unusable, 0, false},
    };
    for (const LineCase &c : cases) {
        const EngineLine parsed = parseEngineLine(c.line);
        // The line is printed on failure because the rows carry no names.
        EXPECT_EQ(parsed.kind, c.kind) << c.line;
        EXPECT_EQ(parsed.id, c.id) << c.line;
        EXPECT_EQ(parsed.ok, c.ok) << c.line;
    }
    // The nested "ok" must arrive here, as part of the data.
    EXPECT_EQ(parseEngineLine(R"({"id":7,"data":{"ok":true,"n":1}})").data,
              (QVariantMap{{"ok", true}, {"n", 1}}));
}

}  // namespace
