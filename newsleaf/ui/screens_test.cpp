// Every screen on both panels in both orientations, written as PNG files
// under the test's scratch folder (screens/) for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "newsleaf/png/png_encode.h"
#include "newsleaf/ui/fixtures.h"
#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui {
namespace {

using namespace std::chrono;

// The name serves twice: as the prefix of the PNG files and, with its hyphens replaced, as the
// test's parameter name.
struct Panel {
    const char *name;
    int width, height;
    bool landscape;
};

std::filesystem::path screensFolder()
{
    // getenv gives null when the variable is unset; the pictures then go below the working
    // directory. An existing folder is kept and its files are overwritten.
    const char *scratch = std::getenv("VESK_TEST_SCRATCH");
    const std::filesystem::path folder = std::filesystem::path(scratch ? scratch : ".") / "screens";
    std::filesystem::create_directories(folder);
    return folder;
}

// The ASSERT leaves only this function, so after a failed encoding the test still goes on to the
// other screens.
void writePng(const std::filesystem::path &path, const Image &image)
{
    const auto png = png::encodeRgba(image.rgba, image.width, image.height);
    ASSERT_TRUE(png.ok()) << path;
    // The temporary stream is closed at the end of this statement, so the data is on file before
    // it is opened again for reading.
    std::ofstream(path, std::ios::binary) << png.value();
    // The file's header gives the size the screen has.
    std::ifstream in(path, std::ios::binary);
    // A PNG starts with 8 signature bytes, then the IHDR chunk's length and type, 4 bytes each;
    // width follows at 16 and height at 20, so 24 bytes suffice. After a short read the remaining
    // zeros fail the checks.
    std::string head(24, '\0');
    in.read(head.data(), 24);
    // Big-endian: the bytes 0, 0, 6, 84 are 6 * 256 + 84 = 1620. Without the casts a char above
    // 127 could be negative and spoil the sum.
    const auto be32 = [&](int at) {
        return int((std::uint8_t(head[at]) << 24) | (std::uint8_t(head[at + 1]) << 16) |
                   (std::uint8_t(head[at + 2]) << 8) | std::uint8_t(head[at + 3]));
    };
    // The signature's first byte is not a letter, so the name is looked for from the second.
    EXPECT_EQ(head.substr(1, 3), "PNG");
    EXPECT_EQ(be32(16), image.width);
    EXPECT_EQ(be32(20), image.height);
}

class ScreensTest : public ::testing::TestWithParam<Panel> {
protected:
    void TearDown() override
    {
        SetDevice(1620, 2160);
        SetOrientation(false);
    }
};

TEST_P(ScreensTest, WritesEveryScreen)
{
    const Panel &p = GetParam();
    SetDevice(p.width, p.height);
    SetOrientation(p.landscape);
    // Taken after both setters, so that the row count below belongs to this panel.
    const Layout &l = layout();
    Renderer r;
    fixtures::PictureShelf shelf;
    fixtures::addThumbnails(shelf);
    fixtures::addPhotos(shelf);
    r.Load = shelf.source();

    const Time now = sys_days{2026y / December / 17} + 9h + 41min;
    const ZonedTime zonedNow{now, 1h};
    const std::filesystem::path folder = screensFolder();
    const std::string prefix = p.name;

    const auto stories = fixtures::frontPage(now, 12);
    const std::vector<bool> offline{true, false, true};
    auto [front, lay] = r.List(stories, 0, now - 25min, zonedNow, "", false, kRotate, kUpdates, offline);
    // Twelve stories must fill the first screen and leave some for a second; a Prev button on the
    // next picture shows that page 1 was really drawn.
    EXPECT_EQ(lay.Rows.size(), std::size_t(l.perScreen));
    writePng(folder / (prefix + "-front.png"), front);
    auto [second, lay2] = r.List(stories, 1, now - 25min, zonedNow, "No connection — check Wi-Fi", true, kLocked,
                                 kUpdateReady, offline);
    EXPECT_NE(lay2.Prev, Rect{});
    writePng(folder / (prefix + "-front-page2-status.png"), second);
    writePng(folder / (prefix + "-front-empty.png"), r.List({}, 0, Time{}, zonedNow, "", true, kLock, 0).first);

    std::vector<SavedItem> saved;
    // Each item is 30 hours older than the one before, which keeps the newest-first order. Every
    // third has no known page count; the others run from 3 to 10 pages.
    for (int i = 0; i < 9; ++i)
        saved.push_back({stories[std::size_t(i)].Title, stories[std::size_t(i)].Source, {},
                         {now - hours(30 * i), 1h}, i % 3 == 0 ? 0 : 2 + i});
    writePng(folder / (prefix + "-saved.png"), r.Saved(saved, 0).first);
    writePng(folder / (prefix + "-saved-empty.png"), r.Saved({}, 0).first);

    const Doc doc = r.NewDoc("Harbour council approves the long-debated waterfront plan", "Coastal Times",
                             "Coastal Times  ·  " + Ago(now - 3h, now), fixtures::longArticle(),
                             "Also reported by Morning Ledger, Harbour Radio.");
    // Page index 1 is drawn below, so a shorter article has to stop the test here. With exactly
    // two pages the last two pictures show the same page with different buttons.
    ASSERT_GE(doc.Pages(), 2);
    writePng(folder / (prefix + "-article-1.png"), r.Article(doc, 0, "SAVE PDF", false, ""));
    writePng(folder / (prefix + "-article-2.png"), r.Article(doc, 1, "", false, ""));
    writePng(folder / (prefix + "-article-last.png"),
             r.Article(doc, doc.Pages() - 1, "SAVED", true, "Saved to My Files > News Leaf"));
}

INSTANTIATE_TEST_SUITE_P(Panels, ScreensTest,
                         ::testing::Values(Panel{"large-portrait", 1620, 2160, false},
                                           Panel{"large-landscape", 1620, 2160, true},
                                           Panel{"small-portrait", 954, 1696, false},
                                           Panel{"small-landscape", 954, 1696, true}),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. The change is made on a copy, so the file names keep their
                             // hyphens.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace newsleaf::ui
