// Runs the real vesk-shell with its pen on a FIFO over a page holding an ink
// canvas, a button and the gesture overlay: a stroke on the canvas ends up as
// ink in the saved picture, a stroke over the button becomes a gesture and a
// tap on it still clicks.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <sstream>
#include <string>
#include <vector>

#include "testing/pen_fifo.h"
#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Runs the real programs, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;


TEST(InkShell, PenRecordsBecomeInkGesturesAndClicks)
{
    TempDir dir;
    PenFifo fifo(dir.file("pen-node"));
    std::vector<PenSample> ink, gesture;
    for (int x = 100; x <= 600; x += 50)
        ink.push_back({x, 200, 3000});
    for (int x = 100; x <= 500; x += 50)
        gesture.push_back({x, 1500, 3000});
    // Written before the shell starts: the FIFO keeps them until it reads.
    std::vector<InputRecord> records;
    for (const auto &stroke : {penStroke(ink), penStroke(gesture), penStroke({{800, 1500, 3000}})})
        records.insert(records.end(), stroke.begin(), stroke.end());
    fifo.write(records);

    const std::string picture = dir.file("canvas.png");
    const auto result = runShell(sourcePath("shell/core/ink/testdata/ink_page.qml"),
                                 {{"VESK_PEN_DEVICE", fifo.path()},
                                  {"VESK_PEN_RANGE", "1000,2000"},
                                  {"SWTFB_WIDTH", "1001"},
                                  {"SWTFB_HEIGHT", "2001"},
                                  {"VESK_SNAPSHOT", ""},
                                  {"VESK_PAGE_ARGS", R"({"quitAfter":3,"out":")" + picture + R"("})"}},
                                 {"VESK_TOUCH_DEVICE"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // The gesture: the press, eight moves and the release.
    const std::vector<std::string> expected = {"stroke false", "gesture 10 false", "click", "saved true"};
    EXPECT_EQ(taggedLines(result.err, "ink-page "), expected) << result.err;

    const QImage image(QString::fromStdString(picture));
    ASSERT_EQ(image.size(), QSize(1001, 1000));
    for (int x : {100, 350, 600})
        EXPECT_EQ(image.pixel(x, 200), qRgb(0, 0, 0)) << x;
    EXPECT_EQ(image.pixel(350, 300), qRgb(255, 255, 255));
}

}  // namespace
