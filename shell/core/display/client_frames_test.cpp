// How the display client shows frames, pen ink and app screens: which
// rectangles it sends in which mode, what it holds back and what it cleans
// up later. Pictures are handed in directly and time is moved by hand.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "panel/swtfb_wire.h"
#include "shell/core/display/testing/client_harness.h"

namespace {

using Strings = std::vector<std::string>;
// The panel is 600x500, so 300000 pixels. The limits tested below follow from that: a quarter is
// 75000 pixels and 35 % is 105000.
constexpr int W = ClientHarness::W;
constexpr int H = ClientHarness::H;

QImage filled(QSize size, const QColor &colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

TEST(ClientFrames, ChangesThatKeepEveryPanelValueSendNothingButStillCountAsShown)
{
    ClientHarness client;
    QSignalSpy shown(client.bridge.get(), &ClientBridge::firstFrameShown);
    // 250 and 255 share a panel value; so do the two greys.
    client.paint(QRect(0, 0, W, H / 2), QColor(250, 250, 250));
    client.paint(QRect(0, H / 2, W, 10), QColor(255, 252, 255));
    client.frame();
    EXPECT_TRUE(client.server.requests().empty());
    // The signal follows from a frame having been compared, not from a request having been sent.
    EXPECT_EQ(shown.count(), 1);
    // The picture is remembered as it was drawn, not as the panel rounds it.
    EXPECT_EQ(client.bridge->lastFrame().pixel(0, 0), qRgb(250, 250, 250));

    // One black pixel shows that the comparison still works after the silent frame, and that the
    // request shrinks to that pixel.
    client.paint(QRect(0, 0, 1, 1), QColor(0, 0, 0));
    client.frame();
    EXPECT_EQ(describe(client.server.requests()), Strings{"CLEAN 0,0 1x1 ack"});
    EXPECT_EQ(shown.count(), 1);
}

TEST(ClientFrames, OnlyTheChangedRowsAndColumnsAreConvertedAndSent)
{
    ClientHarness client;
    client.paint(QRect(40, 30, 10, 5), Qt::black);
    client.paint(QRect(20, 60, 3, 1), QColor(128, 128, 128));
    client.frame();
    // The requests come with the pixels of their rectangle, row after row. Here a row has 30
    // pixels, so index 30 * 2 + 25 below is row 2, column 25, which is panel pixel 45,32.
    const auto requests = client.server.take();
    // The rectangle bounds both blocks: columns 20 to 49 make 30, rows 30 to 60 make 31.
    ASSERT_EQ(describe(requests), Strings{"CLEAN 20,30 30x31 ack"});
    EXPECT_EQ(client.server.pixel(45, 32), 0x0000);
    // Grey 128 in 5, 6 and 5 bits is 16, 32 and 16, which packs to 0x8410.
    EXPECT_EQ(client.server.pixel(21, 60), 0x8410);
    // This pixel lies inside the rectangle sent but between the two blocks, so it must stay white.
    EXPECT_EQ(client.server.pixel(30, 45), 0xFFFF);
    // The pixels were in place before the request.
    EXPECT_EQ(requests[0].pixels[std::size_t(30) * 2 + 25], 0x0000);
}

TEST(ClientFrames, UntypedChangesChooseTheirModeByColourAndErasedDarkContent)
{
    // Neighbouring rows bracket a limit from both sides: 400 columns are still small and 401 are
    // not, and a press counts at 1999 ms but no longer at 2000 ms. Drawing dark grey content needs
    // no colour refresh, whereas erasing it does, at once or later.
    const struct {
        const char *label;
        QSize block;       // drawn dark, then erased
        bool erase;
        int pressedMsAgo;  // -1: never pressed
        QColor colour;
        Strings now;
        Strings later;     // from the clean-up timer
    } cases[] = {
        {"grey content drawn", {50, 50}, false, 100, Qt::black, {"CLEAN 0,0 50x50 ack"}, {}},
        {"colour drawn", {50, 50}, false, -1, QColor(200, 0, 0), {"COLOR 0,0 50x50 ack"}, {}},
        {"small erase right after a press", {400, 400}, true, 500, Qt::black, {"CLEAN 0,0 400x400 ack"},
         {"COLOR 0,0 400x400"}},
        {"erase one column too large", {401, 400}, true, 500, Qt::black, {"COLOR 0,0 401x400 ack"}, {}},
        {"press two seconds ago", {400, 400}, true, 2000, Qt::black, {"COLOR 0,0 400x400 ack"}, {}},
        {"press just under two seconds ago", {400, 400}, true, 1999, Qt::black, {"CLEAN 0,0 400x400 ack"},
         {"COLOR 0,0 400x400"}},
        {"never pressed", {400, 400}, true, -1, Qt::black, {"COLOR 0,0 400x400 ack"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ClientHarness client;
        const QRect block(QPoint(0, 0), c.block);
        // The block has to be on the panel before it can be erased, so it gets a frame of its own,
        // whose requests are thrown away.
        if (c.erase) {
            client.paint(block, c.colour);
            client.frame();
            client.server.take();
            client.paint(block, Qt::white);
        } else {
            client.paint(block, c.colour);
        }
        // The clock moves after the release, so the frame below comes exactly this long after the
        // press. With -1 the client never sees one.
        if (c.pressedMsAgo >= 0) {
            client.press();
            client.release();
            client.clock.advance(c.pressedMsAgo);
        }
        client.frame();
        EXPECT_EQ(describe(client.server.take()), c.now);
        QTimer *cleanup = client.timer("cleanupTimer");
        // A refresh already sent in colour leaves nothing for later, so the timer must then be
        // idle.
        EXPECT_EQ(cleanup->isActive(), !c.later.empty());
        if (!c.later.empty()) {
            EXPECT_EQ(cleanup->interval(), 1500);
            // Firing the timer stands in for waiting out the 1500 ms. The colour refresh has the
            // same rectangle as the quick one, but no acknowledgement.
            ASSERT_TRUE(client.fire("cleanupTimer"));
            EXPECT_EQ(describe(client.server.take()), c.later);
            EXPECT_TRUE(client.bridge->pendingCleanup().isEmpty());
        }
    }
}

TEST(ClientFrames, TypedChangesAcrossManyRowsAreSplitAtALongQuietRun)
{
    // A run of 24 unchanged rows is the shortest here that splits the change; with 23 it stays
    // whole. Of a split pair only the second request carries the acknowledgement.
    const struct {
        int gapRows;
        Strings requests;
        int shown;
    } cases[] = {
        {30, {"CLEAN 10,0 50x85", "CLEAN 200,115 100x85 ack"}, 0},
        {24, {"CLEAN 10,0 50x88", "CLEAN 200,112 100x88 ack"}, 0},
        {23, {"CLEAN 10,0 290x200 ack"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gapRows);
        ClientHarness client;
        QSignalSpy shown(client.bridge.get(), &ClientBridge::firstFrameShown);
        // Two blocks spanning 200 rows with gapRows unchanged rows between.
        const int topRows = (200 - c.gapRows + 1) / 2;
        // For a gap of 30 rows the blocks have (200 - 30 + 1) / 2 = 85 rows each, the second from
        // row 115. For a gap of 23 the odd row goes to the upper block: 89 rows above, 88 below
        // from row 112.
        client.paint(QRect(10, 0, 50, topRows), Qt::black);
        client.paint(QRect(200, topRows + c.gapRows, 100, 200 - topRows - c.gapRows), Qt::black);
        client.bridge->typing();
        client.frame();
        EXPECT_EQ(describe(client.server.take()), c.requests);
        // A split frame does not count as the first one shown, while the single rectangle does.
        EXPECT_EQ(shown.count(), c.shown);

        // Untyped, the same change is one rectangle.
        client.paint(QRect(0, 0, W, 200), Qt::white);
        // This frame wipes the panel white again, so that the same two blocks count as a fresh
        // change when drawn without typing() before them.
        client.frame();
        client.server.take();
        client.paint(QRect(10, 0, 50, topRows), Qt::black);
        client.paint(QRect(200, topRows + c.gapRows, 100, 200 - topRows - c.gapRows), Qt::black);
        client.frame();
        // Columns 10 to 299 make the width of 290, whatever the gap.
        EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 10,0 290x200 ack"});
    }
}

TEST(ClientFrames, TypedChangesThatNeedColourAreCleanedUpLater)
{
    // The block is first drawn dark, because it is the erasing of dark content that needs colour.
    ClientHarness client;
    client.paint(QRect(10, 10, 40, 20), Qt::black);
    client.frame();
    client.server.take();

    client.paint(QRect(10, 10, 40, 20), Qt::white);
    // No key or pen press comes before the frame, so it is the typed mark that puts off the colour
    // refresh here. Compare the erase without a press in the mode test above, which goes in colour
    // at once.
    client.bridge->typing();
    client.frame();
    EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 10,10 40x20 ack"});
    ASSERT_TRUE(client.fire("cleanupTimer"));
    EXPECT_EQ(describe(client.server.take()), Strings{"COLOR 10,10 40x20"});

    // A forced typed change goes in colour at once.
    client.paint(QRect(100, 100, 5, 5), QColor(0, 0, 200));
    client.bridge->typing();
    // The forced rectangle is the same as the change, so the mode is the only thing that differs
    // from an ordinary typed frame.
    client.frame(QRect(100, 100, 5, 5));
    EXPECT_EQ(describe(client.server.take()), Strings{"COLOR 100,100 5x5 ack"});
}

TEST(ClientFrames, QuietTypingShowsSmallTypedChangesAsFastInk)
{
    ClientHarness client;
    client.bridge->setQuietTyping(true);
    QSignalSpy shown(client.bridge.get(), &ClientBridge::firstFrameShown);

    client.paint(QRect(10, 10, 20, 20), Qt::black);
    client.bridge->typing();
    client.frame();
    // Quiet requests carry no acknowledgement, and drawing dark on white leaves nothing to clean
    // up.
    EXPECT_EQ(describe(client.server.take()), Strings{"FAST 10,10 20x20"});
    EXPECT_FALSE(client.timer("cleanupTimer")->isActive());
    // A quiet frame does not count as the first one shown.
    EXPECT_EQ(shown.count(), 0);

    // Erasing is fast too, and cleaned up in colour 3 s later.
    client.paint(QRect(10, 10, 20, 20), Qt::white);
    client.bridge->typing();
    client.frame();
    EXPECT_EQ(describe(client.server.take()), Strings{"FAST 10,10 20x20"});
    EXPECT_EQ(client.timer("cleanupTimer")->interval(), 3000);
    ASSERT_TRUE(client.fire("cleanupTimer"));
    EXPECT_EQ(describe(client.server.take()), Strings{"COLOR 10,10 20x20"});

    // More than a quarter of the panel, or untyped, is not quiet.
    client.paint(QRect(0, 0, 300, 251), Qt::black);
    // The block has 300 * 251 = 75300 pixels, just over the quarter of 75000, so the typed change
    // takes the ordinary way.
    client.bridge->typing();
    client.frame();
    EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 0,0 300x251 ack"});
    client.paint(QRect(400, 400, 5, 5), Qt::black);
    // Small enough to be quiet, but typing() was not called again: the mark served the frame
    // before.
    client.frame();
    EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 400,400 5x5 ack"});
}

TEST(ClientFrames, InkIsWrittenStraightToThePanelAndNotRefreshedAgain)
{
    // The wider case reaches 3 columns and 2 rows past the ink on each side and still counts as
    // ink. The extra block starts 20 columns clear of the ink, and the request covers that block
    // alone.
    const struct {
        const char *label;
        QRect shownInk;    // the ink as the next frame shows it
        QRect extra;       // something else that changed, or empty
        Strings requests;  // sent by that frame
    } cases[] = {
        {"exactly the pushed ink", {100, 100, 20, 10}, {}, {}},
        {"the ink a little wider", {97, 98, 26, 14}, {}, {}},
        {"a change beyond the ink", {100, 100, 20, 10}, {140, 100, 2, 2}, {"CLEAN 140,100 2x2 ack"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ClientHarness client;
        client.bridge->setInking(true);
        EXPECT_TRUE(client.bridge->inking());
        client.bridge->pushInk(QRect(100, 100, 20, 10), filled({20, 10}, Qt::black), false);
        EXPECT_EQ(describe(client.server.take()), Strings{"FAST 100,100 20x10"});
        EXPECT_EQ(client.server.pixel(105, 105), 0x0000);
        // The ink is in the remembered picture as soon as it is pushed, without a frame in
        // between.
        EXPECT_EQ(client.bridge->lastFrame().pixel(105, 105), qRgb(0, 0, 0));

        // No frame while the pen is down.
        client.paint(QRect(300, 300, 5, 5), Qt::black);
        client.frame();
        EXPECT_TRUE(client.server.take().empty());
        // Taken back, so that the frame after the pen lift does not find this block as a change of
        // its own.
        client.paint(QRect(300, 300, 5, 5), Qt::white);

        // Lifting the pen asks for a frame, within the burst cap.
        client.bridge->setInking(false);
        EXPECT_TRUE(client.timer("updateTimer")->isActive());
        // The pen lift asks for 300 ms, and the cap brings it down to 200.
        EXPECT_EQ(client.timer("updateTimer")->interval(), 200);
        // Pushed ink goes to the panel and not into the harness's picture, so the page's own
        // drawing of the stroke is added here.
        client.paint(c.shownInk, Qt::black);
        if (!c.extra.isEmpty())
            client.paint(c.extra, Qt::black);
        client.frame();
        EXPECT_EQ(describe(client.server.take()), c.requests);
    }
}

// The ink stays as it was pushed even where the frame draws it a little
// differently; only what the frame refreshes is written.
TEST(ClientFrames, AFrameThatOnlyShowsPushedInkLeavesTheFramebufferAsItIs)
{
    ClientHarness client;
    client.bridge->setInking(true);
    client.bridge->pushInk(QRect(100, 100, 20, 10), filled({20, 10}, Qt::black), false);
    client.bridge->setInking(false);
    client.server.take();
    // Grey 60 differs from the pushed black, and the panel value below shows that the black
    // stayed.
    client.paint(QRect(100, 100, 20, 10), QColor(60, 60, 60));
    client.frame();
    EXPECT_TRUE(client.server.take().empty());
    EXPECT_EQ(client.server.pixel(105, 105), 0x0000);

    client.paint(QRect(140, 100, 2, 2), Qt::black);
    // The frame before was remembered with its grey, so this one finds the small block alone and
    // writes nothing over the ink.
    client.frame();
    EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 140,100 2x2 ack"});
    EXPECT_EQ(client.server.pixel(140, 100), 0x0000);
    // The framebuffer still has the pushed black where the remembered picture now has grey.
    EXPECT_EQ(client.server.pixel(105, 105), 0x0000);
}

TEST(ClientFrames, InkAlreadyShownIsRefreshedWhenARefreshIsForced)
{
    ClientHarness client;
    client.bridge->setInking(true);
    client.bridge->pushInk(QRect(100, 100, 20, 10), filled({20, 10}, Qt::black), false);
    client.bridge->setInking(false);
    client.server.take();
    client.paint(QRect(100, 100, 20, 10), Qt::black);
    // The picture matches the pushed ink, so there is no change to report. The force alone brings
    // the request, and it covers the whole 50x50 asked for rather than the 20x10 of ink.
    EXPECT_TRUE(client.bridge->refresh(90, 90, 50, 50, QStringLiteral("UI")));
    EXPECT_EQ(describe(client.server.take()), Strings{"COLOR 90,90 50x50 ack"});
}

TEST(ClientFrames, PushedInkStaysInsideThePanelAndTheImageItWasGiven)
{
    // In the first case the 20x5 image limits the ink, so 40,40 stays white though it lies inside
    // the rectangle. In the second the panel ends at column 599 and row 499, which leaves 10x10.
    // The third starts at column 605, and -1,-1 means there is no inked pixel to look at.
    const struct {
        const char *label;
        QRect rect;
        QImage image;
        bool transparent;
        Strings requests;
        QPoint inked;
        QPoint untouched;
    } cases[] = {
        {"an image smaller than its rectangle", {10, 10, 50, 50}, filled({20, 5}, Qt::black), false,
         {"FAST 10,10 20x5"}, {15, 12}, {40, 40}},
        {"a rectangle past the panel's corner", {590, 490, 30, 30}, filled({30, 30}, Qt::black), false,
         {"FAST 590,490 10x10"}, {599, 499}, {580, 480}},
        {"a rectangle wholly outside", {W + 5, 0, 10, 10}, filled({10, 10}, Qt::black), false, {}, {-1, -1},
         {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ClientHarness client;
        client.bridge->setInking(true);
        client.bridge->pushInk(c.rect, c.image, c.transparent);
        EXPECT_EQ(describe(client.server.take()), c.requests);
        if (c.inked.x() >= 0) {
            EXPECT_EQ(client.server.pixel(c.inked.x(), c.inked.y()), 0x0000);
        }
        EXPECT_EQ(client.server.pixel(c.untouched.x(), c.untouched.y()), 0xFFFF);
    }
}

TEST(ClientFrames, TransparentInkSkipsClearPixelsAndColouredInkIsCleanedUpLater)
{
    ClientHarness client;
    // On a grey panel a skipped pixel can be told from one written white or black.
    client.paint(QRect(0, 0, W, H), QColor(128, 128, 128));
    client.frame();
    client.server.take();

    QImage ink = filled({10, 10}, Qt::transparent, QImage::Format_ARGB32);
    // The two alpha values lie on either side of 128: 200 is written as solid black, 127 is left
    // out.
    ink.setPixel(2, 2, qRgba(0, 0, 0, 200));
    ink.setPixel(3, 3, qRgba(0, 0, 0, 127));
    client.bridge->setInking(true);
    client.bridge->pushInk(QRect(10, 10, 10, 10), ink, true);
    // The request covers the whole image, clear pixels included.
    EXPECT_EQ(describe(client.server.take()), Strings{"FAST 10,10 10x10"});
    EXPECT_EQ(client.server.pixel(12, 12), 0x0000);
    EXPECT_EQ(client.server.pixel(13, 13), 0x8410);
    EXPECT_EQ(client.bridge->lastFrame().pixel(11, 11), qRgb(128, 128, 128));
    client.bridge->setInking(false);
    // Black ink has no colour to bring out, so no clean-up follows it.
    EXPECT_FALSE(client.timer("cleanupTimer")->isActive());

    // A stroke with colour in it gets a colour refresh once the ink settled.
    client.bridge->setSettleDelay(5000);
    client.bridge->setInking(true);
    client.bridge->pushInk(QRect(50, 50, 8, 8), filled({8, 8}, QColor(220, 0, 0)), false);
    // The second push is black and overlaps the first by two columns. The clean-up further down
    // still covers both, columns 50 to 63, because one coloured push marks the stroke.
    client.bridge->pushInk(QRect(56, 50, 8, 8), filled({8, 8}, Qt::black), false);
    client.bridge->setInking(false);
    client.server.take();
    QTimer *cleanup = client.timer("cleanupTimer");
    ASSERT_TRUE(cleanup->isActive());
    EXPECT_EQ(cleanup->interval(), 5000);
    // A new stroke holds the clean-up back.
    client.bridge->setInking(true);
    EXPECT_FALSE(cleanup->isActive());
    // Nothing was pushed in this stroke, yet lifting the pen starts the clean-up again, since the
    // earlier one is still owed.
    client.bridge->setInking(false);
    ASSERT_TRUE(client.fire("cleanupTimer"));
    EXPECT_EQ(describe(client.server.take()), Strings{"COLOR 50,50 14x8"});
}

TEST(ClientFrames, AppFramesGoToThePanelAndHoldTheShellsFramesBack)
{
    ClientHarness client;
    QSignalSpy shown(client.bridge.get(), &ClientBridge::firstFrameShown);
    QImage app = filled({W, H}, Qt::white);

    // Only an image of the panel's size is taken.
    for (QSize size : {QSize(W - 1, H), QSize(W, H + 1)})
        client.bridge->pushAppFrame(filled(size, Qt::black), QRect());
    EXPECT_TRUE(client.server.take().empty());
    // Refused images do not count as app activity, so the shell's update keeps its 90 ms.
    client.bridge->scheduleUpdate(90);
    EXPECT_EQ(client.timer("updateTimer")->interval(), 90);
    EXPECT_EQ(shown.count(), 0);

    QPainter(&app).fillRect(QRect(30, 40, 10, 10), Qt::black);
    // The rectangle only says where to look. The request shrinks to the 10x10 block that really
    // changed.
    client.bridge->pushAppFrame(app, QRect(0, 0, 100, 100));
    EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 30,40 10x10 ack"});
    EXPECT_EQ(client.server.pixel(35, 45), 0x0000);
    EXPECT_EQ(client.bridge->lastFrame().pixel(35, 45), qRgb(0, 0, 0));
    EXPECT_EQ(shown.count(), 1);

    client.bridge->scheduleUpdate(90);
    // An app frame has just been shown, so the shell's update is put off from 90 to 1500 ms.
    EXPECT_EQ(client.timer("updateTimer")->interval(), 1500);
    client.clock.advance(400);
    // Stopped so that the interval read below comes from the new request and not from the one
    // still running.
    client.timer("updateTimer")->stop();
    client.bridge->scheduleUpdate(90);
    EXPECT_EQ(client.timer("updateTimer")->interval(), 90);

    // Not while the page has switched app output off, nor while inking.
    QPainter(&app).fillRect(QRect(200, 40, 10, 10), Qt::black);
    client.bridge->setAppDirect(false);
    client.bridge->pushAppFrame(app, QRect());
    // Switched on again before the pen goes down, so that inking is the only reason for the next
    // refusal.
    client.bridge->setAppDirect(true);
    client.bridge->setInking(true);
    client.bridge->pushAppFrame(app, QRect());
    client.bridge->setInking(false);
    EXPECT_TRUE(client.server.take().empty());
    client.bridge->pushAppFrame(app, QRect());
    // The block arrives now as a change, which shows that the refused frames left the remembered
    // picture alone.
    EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 200,40 10x10 ack"});
}

TEST(ClientFrames, LargeOrFreshAppChangesGetAFullCleanSoonAfter)
{
    // 301 * 350 = 105350 pixels are just over the 35 % limit of 105000, while 300 * 350 meet it
    // exactly and do not count. An app counts as freshly opened at 3999 ms but not at 4000 ms.
    const struct {
        const char *label;
        qint64 openedMsAgo;  // -1: no app opening
        QRect change;
        int fullCleanIn;     // -1: none
    } cases[] = {
        {"small change of a running app", -1, {0, 0, 100, 100}, -1},
        {"more than 35 % of the panel", -1, {0, 0, 301, 350}, 400},
        {"exactly 35 %", -1, {0, 0, 300, 350}, -1},
        {"freshly opened app", 3999, {0, 0, 10, 10}, 700},
        {"opened four seconds ago", 4000, {0, 0, 10, 10}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ClientHarness client;
        if (c.openedMsAgo >= 0) {
            client.bridge->appOpening();
            client.clock.advance(c.openedMsAgo);
        }
        QImage app = filled({W, H}, Qt::white);
        QPainter(&app).fillRect(c.change, Qt::black);
        client.bridge->pushAppFrame(app, QRect());
        QTimer *fullClean = client.timer("fullCleanTimer");
        EXPECT_EQ(fullClean->isActive(), c.fullCleanIn >= 0);
        if (c.fullCleanIn < 0)
            continue;
        // The two reasons have delays of their own: 400 ms for a large change, 700 ms for a fresh
        // app.
        EXPECT_EQ(fullClean->interval(), c.fullCleanIn);
        client.server.take();
        ASSERT_TRUE(client.fire("fullCleanTimer"));
        const auto requests = client.server.take();
        // A full clean sends the whole panel twice: first all white, then the picture again. Index
        // W * 5 + 5 below is pixel 5,5, which lies inside the black area in both cases that get
        // here.
        ASSERT_EQ(describe(requests), (Strings{"COLOR 0,0 600x500 ack", "COLOR 0,0 600x500 ack"}));
        EXPECT_TRUE(requests[0].uniform(0xFFFF));
        EXPECT_EQ(requests[1].pixels[std::size_t(W) * 5 + 5], 0x0000);
    }
}

TEST(ClientFrames, KeypadPagesSendFastUntilSomethingIsErased)
{
    // After 19 fast updates an erase is refreshed in colour by itself. From the 20th on it sends
    // nothing, because a full clean follows at once.
    const struct {
        int fastUpdates;
        Strings erase;
        bool fullClean;
    } cases[] = {{19, {"COLOR 0,0 5x5 ack"}, false}, {20, {}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fastUpdates);
        ClientHarness client;
        client.bridge->setAppKeypad(true);
        QImage app = filled({W, H}, Qt::white);
        // The keys are 5 wide and 10 apart, so they never overlap and each push draws without
        // erasing anything.
        for (int i = 0; i < c.fastUpdates; ++i) {
            const QRect key(i * 10, 0, 5, 5);
            QPainter(&app).fillRect(key, Qt::black);
            client.bridge->pushAppFrame(app, key);
        }
        const auto fast = client.server.take();
        ASSERT_EQ(fast.size(), std::size_t(c.fastUpdates));
        EXPECT_EQ(describe({fast[0]}), Strings{"FAST 0,0 5x5"});
        EXPECT_EQ(client.bridge->keypadCount(), c.fastUpdates);

        // Painting the first key white again is the erase that ends the fast run.
        QPainter(&app).fillRect(QRect(0, 0, 5, 5), Qt::white);
        client.bridge->pushAppFrame(app, QRect(0, 0, 5, 5));
        EXPECT_EQ(describe(client.server.take()), c.erase);
        QTimer *fullClean = client.timer("fullCleanTimer");
        EXPECT_EQ(fullClean->isActive(), c.fullClean);
        if (c.fullClean) {
            // An interval of 0 with the timer active means the full clean runs as soon as the
            // event loop gets to it.
            EXPECT_EQ(fullClean->interval(), 0);
        }
        // The count starts over after an erase, whichever way the panel was cleaned.
        EXPECT_EQ(client.bridge->keypadCount(), 0);
    }
}

TEST(ClientFrames, SmallColourfulAppChangesAfterAPressAreCleanedUpInColourLater)
{
    // The same green block is sent both times. Shortly after a press the quick mode goes first and
    // colour follows later; without a press colour is sent right away.
    const struct {
        bool pressed;
        Strings now;
        bool cleanupLater;
    } cases[] = {{true, {"CLEAN 0,0 20x20 ack"}, true}, {false, {"COLOR 0,0 20x20 ack"}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pressed);
        ClientHarness client;
        // The clock does not move after this, so the press is as recent as it can be.
        if (c.pressed)
            client.press();
        QImage app = filled({W, H}, Qt::white);
        QPainter(&app).fillRect(QRect(0, 0, 20, 20), QColor(0, 160, 0));
        client.bridge->pushAppFrame(app, QRect());
        EXPECT_EQ(describe(client.server.take()), c.now);
        EXPECT_EQ(client.timer("cleanupTimer")->isActive(), c.cleanupLater);
    }
}

TEST(ClientFrames, FlatAppFramesUseThePosterisedTable)
{
    ClientHarness client;
    const QColor pale(230, 150, 120);
    const auto index = panelcolour::tableIndex(pale.rgb());
    // If both tables gave the same value for this colour, the checks below could not tell which
    // one was used.
    ASSERT_NE(client.bridge->flatTable()[index], client.bridge->panelTable()[index]);

    client.bridge->setAppFlat(true);
    QImage app = filled({W, H}, Qt::white);
    QPainter(&app).fillRect(QRect(0, 0, 4, 4), pale);
    client.bridge->pushAppFrame(app, QRect());
    EXPECT_EQ(client.server.pixel(1, 1), client.bridge->flatTable()[index]);

    // Switched off, the shell's own frames convert plainly again.
    client.bridge->setAppFlat(false);
    client.clock.advance(1000);
    // Drawn away from the app's block, so that the pixel read below was written by this frame.
    client.paint(QRect(10, 10, 4, 4), pale);
    client.frame();
    EXPECT_EQ(client.server.pixel(11, 11), client.bridge->panelTable()[index]);
}

TEST(ClientFrames, AGrabbedPictureOfAnotherSizeIsScaledToThePanel)
{
    ClientHarness client;
    QImage half = filled({W / 2, H / 2}, Qt::white);
    QPainter(&half).fillRect(QRect(0, 0, 10, 10), Qt::black);
    // The picture is 300x250, half the panel each way, so scaling turns the 10x10 block into
    // 20x20.
    client.picture = half;
    // Goes through the harness's grab function, which the count below confirms was called once.
    client.bridge->sendFrame(QRect());
    EXPECT_EQ(describe(client.server.take()), Strings{"CLEAN 0,0 20x20 ack"});
    EXPECT_EQ(client.grabs, 1);
    EXPECT_EQ(client.bridge->lastFrame().size(), QSize(W, H));
}

}  // namespace
