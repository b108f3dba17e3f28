/*
 * Checks how image ids become rectangles and which pixels come back for them. The parser is tested
 * alone first; the fixture then paints a red square on a 16x8 panel and asks the provider for
 * tiles, so size, format and content can be compared.
 */
#include "bridge/framebuffer_provider.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "bridge/panel_framebuffer.h"

namespace {

TEST(FramebufferProvider, TileIdsNameARectangle)
{
    const struct {
        const char *id;
        std::optional<QRect> expected;
    } cases[] = {
        {"t/1/2/3/4", QRect(1, 2, 3, 4)},
        {"t/1/2/3/4?17", QRect(1, 2, 3, 4)},
        {"t/1/2/3/4?a/b/c", QRect(1, 2, 3, 4)},
        {"t/x/2/3/4", QRect(0, 2, 3, 4)},
        {"t/1/2//4?", QRect(1, 2, 0, 4)},
        {"t/1/2/3", std::nullopt},
        {"t/1/2/3/4/5", std::nullopt},
        {"panel?3", std::nullopt},
        {"", std::nullopt},
        {"T/1/2/3/4", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(parseTileId(QString::fromLatin1(c.id)), c.expected);
    }
}

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The painter ends with this function, before a test reads the image.
        QPainter painter(&panel.framebufferImage);
        painter.fillRect(QRect(4, 2, 3, 3), QColor(255, 0, 0));
    }
    // Declared before the provider, which keeps a reference to it.
    PanelFramebuffer panel{16, 8};
    FramebufferProvider provider{panel};
};

TEST_F(ProviderTest, GivesTheTileUnscaledInThePanelFormat)
{
    QSize size;
    // The tile is exactly the red square, columns 4 to 6 and rows 2 to 4. The 100x100 request must
    // have no effect.
    const QImage tile = provider.requestImage(QStringLiteral("t/4/2/3/3?5"), &size, QSize(100, 100));
    EXPECT_EQ(size, QSize(3, 3));
    EXPECT_EQ(tile.size(), QSize(3, 3));
    EXPECT_EQ(tile.format(), QImage::Format_RGB16);
    EXPECT_EQ(tile.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(tile.pixelColor(2, 2), QColor(255, 0, 0));
}

TEST_F(ProviderTest, CutsTilesAtThePanelEdgeAndGivesTheWholePanelForOtherIds)
{
    // From (10, 4), 16 - 10 = 6 columns and 8 - 4 = 4 rows remain; from (-2, -2), a 4x4 tile keeps
    // its last 2x2 pixels.
    const struct {
        const char *id;
        QSize size;
    } cases[] = {
        {"t/10/4/100/100", QSize(6, 4)},
        {"t/-2/-2/4/4", QSize(2, 2)},
        {"t/40/40/4/4", QSize(0, 0)},
        {"whole", QSize(16, 8)},
        {"t/1/2", QSize(16, 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // No case expects -1, so a size left unset would show.
        QSize size(-1, -1);
        const QImage image = provider.requestImage(QString::fromLatin1(c.id), &size, QSize());
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(image.size(), c.size);
    }
}

}  // namespace
