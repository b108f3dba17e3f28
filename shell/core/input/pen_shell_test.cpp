// Runs the real vesk-shell with its pen on a FIFO and a page that logs the
// mouse events it receives: the records written by the test must arrive as
// presses, moves and releases at the mapped positions, the eraser as the
// right button.
#include <gtest/gtest.h>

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


TEST(PenShell, FifoStrokesReachThePage)
{
    TempDir dir;
    PenFifo fifo(dir.file("pen-node"));
    // Written before the shell starts: the FIFO keeps them until it reads.
    std::vector<InputRecord> records = penHover(10, 10);
    for (const auto &stroke : {penStroke({{100, 200, 1000}, {300, 400, 2000}}),
                               penStroke({{500, 1000, 3000}, {520, 1020, 3000}}, true)})
        records.insert(records.end(), stroke.begin(), stroke.end());
    fifo.write(records);

    const auto result = runShell(sourcePath("shell/core/input/testdata/pen_probe.qml"),
                                 {{"VESK_PEN_DEVICE", fifo.path()},
                                  {"VESK_PEN_RANGE", "1000,2000"},
                                  {"SWTFB_WIDTH", "1001"},
                                  {"SWTFB_HEIGHT", "2001"},
                                  {"VESK_SNAPSHOT", ""},
                                  {"VESK_PAGE_ARGS", R"({"quitAfter":2})"}},
                                 {"VESK_TOUCH_DEVICE"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("[vesk] pen: " + fifo.path() + " '' x 0..1000 y 0..2000 map swap=0 flipX=0 flipY=0"),
              std::string::npos)
        << result.err;

    // kind, x, y, button, buttons, lastPressWasPen
    const std::vector<std::string> expected = {
        "press 100 200 1 1 true",   "move 300 400 0 1 true",    "release 300 400 1 0 true",
        "press 500 1000 2 2 true",  "move 520 1020 0 2 true",   "release 520 1020 2 0 true",
    };
    EXPECT_EQ(taggedLines(result.err, "pen-probe "), expected) << result.err;
}

}  // namespace
