/*
 * Checks the renderer's pixel arithmetic and its thumbnail cache against values worked out by
 * hand. Crops, fills and rects are tested as plain functions. Thumbnails go through a Renderer fed
 * by two shelves that count the requests for each name, which is how a test tells a kept thumbnail
 * from a newly made one. SetDevice and SetOrientation change state that outlives a test, so tests
 * that depend on sizes set the panel first.
 */
#include "newsleaf/ui/renderer.h"

#include <gtest/gtest.h>

#include "newsleaf/ui/fixtures.h"

namespace newsleaf::ui {
namespace {

// At 1000x1000 for a 270x180 thumbnail the crop keeps the full width and is 1000 * 180 / 270 = 666
// high; of the 334 spare rows a third, 111, stays above it. Spare columns are halved instead:
// 1000x300 gives a width of 300 * 270 / 180 = 450 starting at (1000 - 450) / 2 = 275.
TEST(ThumbCropTest, TakesTheThumbnailAspectCentredAndAThirdDown)
{
    const struct {
        int width, height, thumbWidth, thumbHeight;
        Crop crop;
    } cases[] = {
        {1000, 1000, 270, 180, {0, 111, 1000, 666}},
        {1000, 300, 270, 180, {275, 0, 450, 300}},
        {270, 180, 270, 180, {0, 0, 270, 180}},
        {300, 3000, 270, 180, {0, 933, 300, 200}},
        {1000, 1000, 150, 100, {0, 111, 1000, 666}},
        {1000, 1000, 230, 153, {0, 111, 1000, 665}},
        // Huge pictures: the products exceed 32 bits.
        {40000000, 1, 270, 180, {19999999, 0, 1, 1}},
        {30000, 30000, 270, 180, {0, 3333, 30000, 20000}},
        // A sliver still gives a pixel to scale from.
        {1, 1, 270, 180, {0, 0, 1, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(thumbCrop(c.width, c.height, c.thumbWidth, c.thumbHeight), c.crop) << c.width << "x" << c.height;
}

class ThumbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDevice(1620, 2160);
        SetOrientation(false);
        // The sources are handed over before a test puts pictures on the shelves, so they have to
        // read the shelves at each request.
        r.Thumb = thumbs.source();
        r.Load = pictures.source();
    }

    Renderer r;
    fixtures::PictureShelf thumbs, pictures;
};

TEST_F(ThumbTest, PrefersTheThumbnailSourceThenThePicture)
{
    thumbs.pictures["a"] = fixtures::gradient(300, 200);
    pictures.pictures["a"] = fixtures::gradient(40, 40);
    pictures.pictures["b"] = fixtures::gradient(1000, 1000);

    const PicturePtr a = r.thumb("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 270);
    EXPECT_EQ(a->height, 180);
    // count() is used because asked["a"] would insert an entry for a name that was never
    // requested.
    EXPECT_EQ(pictures.asked.count("a"), 0u);

    const PicturePtr b = r.thumb("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(thumbs.asked["b"], 1);
    EXPECT_EQ(pictures.asked["b"], 1);
    // The crop starts 111 rows down a picture whose green grows downwards:
    // the thumbnail's top row is that far into the gradient, not at 0.
    const auto topGreen = b->rgb[1];
    EXPECT_NEAR(topGreen, 255 * 111 / 999, 3);
    // Row 179 is the thumbnail's last and shows the crop's last source row, 111 + 666 - 1 = 776.
    // One thumbnail row covers 3.7 source rows, under one step of green, so a tolerance of 3 is
    // ample.
    const auto bottomGreen = b->rgb[(std::size_t(179) * 270) * 3 + 1];
    EXPECT_NEAR(bottomGreen, 255 * 776 / 999, 3);
}

TEST_F(ThumbTest, MadeOnceAndKept)
{
    pictures.pictures["p"] = fixtures::gradient(500, 400);
    const PicturePtr first = r.thumb("p");
    const PicturePtr second = r.thumb("p");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(pictures.asked["p"], 1);
    r.Reset();
    // first still holds the old thumbnail here, so its address cannot be reused and a different
    // pointer proves a new one was made.
    EXPECT_NE(r.thumb("p").get(), first.get());
    EXPECT_EQ(pictures.asked["p"], 2);
}

// A miss is not remembered, so a picture that arrives later can still be shown. An empty name
// returns before any source is asked, and a picture without pixels counts as missing.
TEST_F(ThumbTest, MissingPicturesAreAskedForAgain)
{
    EXPECT_FALSE(r.thumb("gone"));
    EXPECT_FALSE(r.thumb("gone"));
    EXPECT_EQ(pictures.asked["gone"], 2);
    EXPECT_FALSE(r.thumb(""));
    EXPECT_EQ(pictures.asked.count(""), 0u);
    pictures.pictures["empty"] = std::make_shared<imgcache::Image>();
    EXPECT_FALSE(r.thumb("empty"));
}

TEST_F(ThumbTest, CacheStartsOverPastSixtyOne)
{
    for (int i = 0; i < 62; ++i)
        pictures.pictures[std::to_string(i)] = fixtures::gradient(60, 40);
    for (int i = 0; i < 61; ++i)
        r.thumb(std::to_string(i));
    r.thumb("0");
    EXPECT_EQ(pictures.asked["0"], 1) << "61 thumbnails fit";
    r.thumb("61");  // the 62nd empties the cache first
    r.thumb("0");
    r.thumb("61");
    // Thumbnail 0 went when 61 came in, hence its second request; 61 was stored after the emptying
    // and is still there.
    EXPECT_EQ(pictures.asked["0"], 2);
    EXPECT_EQ(pictures.asked["61"], 1);
}

TEST_F(ThumbTest, SizeFollowsTheNarrowLayout)
{
    pictures.pictures["p"] = fixtures::gradient(800, 600);
    SetDevice(954, 1696);
    Renderer small;
    small.Load = pictures.source();
    const struct {
        bool landscape;
        int width, height;
    } cases[] = {{false, 150, 100}, {true, 230, 153}};
    for (const auto &c : cases) {
        SetOrientation(c.landscape);
        // Without the reset the second case would get the thumbnail kept from the first, still
        // 150x100.
        small.Reset();
        const PicturePtr t = small.thumb("p");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
    }
    SetDevice(1620, 2160);
    SetOrientation(false);
}

TEST(ButtonTest, OutlinedAndFilled)
{
    SetDevice(1620, 2160);
    SetOrientation(false);
    Renderer r;
    // Half-open like every Rect: the button covers columns 100 to 369 and rows 100 to 185, so 104
    // and 365 are the first and last columns inside the border.
    const Rect rect{100, 100, 370, 186};
    for (const bool filled : {false, true}) {
        Image image(500, 300);
        r.button(image, rect, "REFRESH", filled);
        // Border 4 pixels wide at Scale 1.
        for (const auto &[x, y] : std::vector<std::pair<int, int>>{{100, 100}, {103, 140}, {369, 185}, {200, 103}})
            EXPECT_EQ(image.at(x, y), Black) << x << "," << y;
        const Color inside = filled ? Black : White;
        EXPECT_EQ(image.at(104, 104), inside);
        EXPECT_EQ(image.at(365, 181), inside);
        EXPECT_EQ(image.at(99, 140), White);
        EXPECT_EQ(image.at(370, 140), White);
        // The label in the other colour, about centred.
        const Color ink = filled ? White : Black;
        // The search starts with impossible bounds, so if no ink is found left stays above right.
        // The window begins 10 pixels inside the rect to keep the border, black like the unfilled
        // label, out of the measurement.
        int left = 500, right = 0, top = 300, bottom = 0;
        for (int y = 110; y < 176; ++y)
            for (int x = 110; x < 360; ++x)
                if (image.at(x, y) == ink) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_LT(left, right) << "no label drawn";
        EXPECT_NEAR((left + right) / 2, 235, 4);
        // The rect's middle row is (100 + 186) / 2 = 143, and no letter of REFRESH hangs below the
        // baseline.
        EXPECT_EQ(bottom, 143 + 11 - 1) << "baseline at the middle plus 11";
        EXPECT_GT(top, 110);
    }
}

// The far corner is excluded: 2,2 to 5,4 is 3 * 2 = 6 pixels. From -3,-3 to 2,1 only columns 0 and
// 1 of row 0 remain, and equal x values give no width at all.
TEST(FillTest, CornersInAnyOrderAndCutToTheImage)
{
    const struct {
        int x0, y0, x1, y1;
        int count;
    } cases[] = {{2, 2, 5, 4, 6}, {5, 4, 2, 2, 6}, {-3, -3, 2, 1, 2}, {8, 8, 20, 20, 4}, {3, 3, 3, 9, 0}};
    for (const auto &c : cases) {
        Image image(10, 10);
        fill(image, c.x0, c.y0, c.x1, c.y1, Red);
        int count = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                count += image.at(x, y) == Red;
        EXPECT_EQ(count, c.count) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST(RectTest, HalfOpenAndZeroHoldsNothing)
{
    const Rect r{10, 20, 30, 40};
    EXPECT_TRUE(r.In(10, 20));
    EXPECT_TRUE(r.In(29, 39));
    EXPECT_FALSE(r.In(30, 25));
    EXPECT_FALSE(r.In(15, 40));
    EXPECT_FALSE(Rect{}.In(0, 0));
}

}  // namespace
}  // namespace newsleaf::ui
