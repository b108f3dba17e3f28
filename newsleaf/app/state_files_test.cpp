// The data folder's JSON as bytes: key order, keys left out when empty, the
// markup escapes, times with the zone's offset and the zero time; and
// damaged files read as errors, never as half a brief.
#include "newsleaf/app/state_files.h"

#include <gtest/gtest.h>

#include <date/tz.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/test_support.h"

namespace newsleaf::app {
namespace {

using namespace std::chrono_literals;

// The pointer belongs to the date library's zone database, so nobody frees it. locate_zone throws
// when the database lacks the zone, which fails the calling test.
const date::time_zone *berlin() { return date::locate_zone("Europe/Berlin"); }

// Builds the instant in UTC, not in Berlin time, so the expected strings stand one hour later in
// winter and two in summer.
Time at(int y, unsigned m, unsigned d, std::chrono::nanoseconds sinceMidnight)
{
    return std::chrono::sys_days(std::chrono::year(y) / m / d) + sinceMidnight;
}

// Each case goes both ways: the encoded bytes are compared exactly, then decoded and checked field
// by field against the input. A changed key order or escape fails the first half even if decoding
// still works.
TEST(StateFilesTest, BriefBytes)
{
    Story full;
    full.Title = "Rates <up> & away";
    full.Summary = "S";
    full.Source = "BBC";
    full.Refs = {{"BBC", "https://b.test/1?a=1&b=2"}, {"NPR", "https://n.test/1"}};
    // 12:30:00.5 UTC becomes 14:30:00.5+02:00, while the December Updated of the same file gets
    // +01:00. The offset therefore has to be looked up for each time, not once for the file.
    full.Published = at(2026, 7, 1, 12h + 30min + 500ms);
    full.Score = 20;
    full.Image = "https://b.test/i.jpg";
    full.Thumb = "https://b.test/i.jpg";
    // One block of each form: a heading, a captioned picture and a plain paragraph. A false
    // Heading and an empty Image leave no key, so the paragraph shrinks to its Text.
    full.Body = {{true, "", "Head"}, {false, "https://b.test/p.jpg", "Cap"}, {false, "", "Para"}};
    full.BodySource = "NPR";
    Story bare;
    bare.Title = "T";
    // 12.75 has an exact binary form, so the printed digits and the equality check after decoding
    // don't depend on rounding.
    bare.Score = 12.75;

    const struct {
        const char *name;
        Brief brief;
        std::string bytes;
    } cases[] = {
        {"keys in order, summer offset, fraction kept",
         {at(2026, 12, 17, 9h), {full}},
         R"({"Updated":"2026-12-17T10:00:00+01:00","Stories":[{"Title":"Rates \u003cup\u003e \u0026 away","Summary":"S",)"
         R"("Source":"BBC","Refs":[{"Source":"BBC","Link":"https://b.test/1?a=1\u0026b=2"},{"Source":"NPR","Link":"https://n.test/1"}],)"
         R"("Published":"2026-07-01T14:30:00.5+02:00","Score":20,"Image":"https://b.test/i.jpg","Thumb":"https://b.test/i.jpg",)"
         R"("Body":[{"Heading":true,"Text":"Head"},{"Image":"https://b.test/p.jpg","Text":"Cap"},{"Text":"Para"}],"BodySource":"NPR"}]})"},
        {"empty keys left out, zero times",
         {Time{}, {bare}},
         R"({"Updated":"0001-01-01T00:00:00Z","Stories":[{"Title":"T","Summary":"","Source":"","Refs":[],)"
         R"("Published":"0001-01-01T00:00:00Z","Score":12.75,"Image":""}]})"},
        {"no stories", {Time{}, {}}, R"({"Updated":"0001-01-01T00:00:00Z","Stories":[]})"},
    };
    for (const auto &c : cases) {
        const auto bytes = encodeBrief(c.brief, berlin());
        ASSERT_TRUE(bytes) << c.name;
        EXPECT_EQ(*bytes, c.bytes) << c.name;
        const auto back = decodeBrief(*bytes);
        ASSERT_TRUE(back) << c.name << ": " << back.error().message();
        // Compares instants, so the offset in the text must be applied on reading. In the
        // zero-time cases the year 1 string has to come back as Time{}.
        EXPECT_EQ(back->Updated, c.brief.Updated) << c.name;
        ASSERT_EQ(back->Stories.size(), c.brief.Stories.size()) << c.name;
        for (std::size_t i = 0; i < back->Stories.size(); ++i) {
            const Story &got = back->Stories[i], &want = c.brief.Stories[i];
            EXPECT_EQ(got.Title, want.Title) << c.name;
            EXPECT_EQ(got.Published, want.Published) << c.name;
            EXPECT_EQ(got.Score, want.Score) << c.name;
            // The bare story has no Refs, so link() is also called here on an empty list.
            EXPECT_EQ(got.link(), want.link()) << c.name;
            EXPECT_EQ(got.Body, want.Body) << c.name;
            EXPECT_EQ(got.BodySource, want.BodySource) << c.name;
            EXPECT_EQ(got.Thumb, want.Thumb) << c.name;
        }
    }
}

// An empty Note leaves its key out; once set, the key stands just before Pages.
TEST(StateFilesTest, SavedBytes)
{
    // 23:30 UTC on 16 December is already 00:30 on the 17th in Berlin, so the date has to move
    // along with the hour.
    SavedEntry entry{"0b6f", "A > B", "NPR", "https://n.test/1", at(2026, 12, 16, 23h + 30min),
                     at(2026, 12, 17, 8h), {{false, "", "Text"}}, "", 3};
    const auto bytes = encodeSaved({entry}, berlin());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, R"([{"ID":"0b6f","Title":"A \u003e B","Source":"NPR","Link":"https://n.test/1",)"
                      R"("Published":"2026-12-17T00:30:00+01:00","SavedAt":"2026-12-17T09:00:00+01:00",)"
                      R"("Body":[{"Text":"Text"}],"Pages":3}])");
    entry.Note = "Also reported by BBC.";
    const auto withNote = encodeSaved({entry}, berlin());
    EXPECT_NE(withNote->find(R"("Note":"Also reported by BBC.","Pages":3)"), std::string::npos) << *withNote;
    const auto back = decodeSaved(*withNote);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].Title, "A > B");
    EXPECT_EQ((*back)[0].SavedAt, entry.SavedAt);
    EXPECT_EQ((*back)[0].Note, entry.Note);
    EXPECT_EQ((*back)[0].Pages, 3);
}

// Most of these texts are valid JSON with a wrong type somewhere. The top level counts too: a
// brief must be an object, so [] is refused, and the saved list must be an array, so {} is
// refused.
TEST(StateFilesTest, DamagedFilesAreErrors)
{
    const char *briefs[] = {"", "{", "[]", R"({"Stories":[{"Title":3}]})", R"({"Updated":"yesterday"})",
                            R"({"Stories":[{"Refs":[1]}]})", R"({"Stories":[{"Score":"high"}]})",
                            // Beyond what the clock can count.
                            R"({"Updated":"1492-10-12T00:00:00Z"})", R"({"Stories":[{"Published":"9999-12-31T23:59:59Z"}]})"};
    // A signed 64-bit count of nanoseconds from 1970 reaches from about 1677 to 2262, so the years
    // 1492 and 9999 have to be refused rather than wrap round to some other date.
    for (const char *text : briefs)
        EXPECT_FALSE(decodeBrief(text)) << text;
    const char *saved[] = {"{}", R"([{"Pages":"two"}])", R"([{"Body":{}}])", "[1]"};
    for (const char *text : saved)
        EXPECT_FALSE(decodeSaved(text)) << text;
    EXPECT_FALSE(decodeSettings(R"({"Locked":"yes"})"));
    const auto settings = decodeSettings(encodeSettings({true, 3}));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->Locked);
    EXPECT_EQ(settings->Rotation, 3);
    EXPECT_EQ(encodeSettings({true, 1}), R"({"Locked":true,"Rotation":1})");
}

TEST(StateFilesTest, ReplaceFileMakesTheFolderAndLeavesNoTemporary)
{
    vesk::testing::TempDir dir;
    // Neither a nor b exists yet, so the first call has to create both levels.
    const std::string folder = dir.file("a/b");
    ASSERT_TRUE(replaceFile(folder, "brief.json", "one"));
    ASSERT_TRUE(replaceFile(folder, "brief.json", "two"));
    EXPECT_EQ(readWholeFile(folder + "/brief.json"), "two");
    struct stat status {};
    ASSERT_EQ(::stat((folder + "/brief.json").c_str(), &status), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++entries;
    // A temporary file left beside brief.json by either call would raise the count above one.
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(readWholeFile(folder + "/missing.json"));
    // A file where the folder should be.
    vesk::testing::writeFile(dir.file("plain"), "x");
    EXPECT_FALSE(replaceFile(dir.file("plain"), "brief.json", "three"));
}

}  // namespace
}  // namespace newsleaf::app
