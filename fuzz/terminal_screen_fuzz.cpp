// The terminal's output interpreter: any output keeps between 1 and 2000
// lines with the cursor in range of what was written, and how the output
// is cut into reads never changes what is shown.
#include <QByteArray>

#include <cstdint>

#include "fuzz/support/fuzz_support.h"
#include "shell/services/terminal_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says where to cut the rest into reads.
    const QByteArray output(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype step = 1 + data[0] % 7;

    TerminalScreen whole;
    whole.feed(output);
    TerminalScreen pieces;
    for (qsizetype at = 0; at < output.size(); at += step)
        pieces.feed(output.mid(at, step));

    if (whole.lines().isEmpty() || whole.lines().size() > TerminalScreen::kMaxLines || whole.cursorColumn() < 0)
        vesk::fuzz::fail(__FILE__, __LINE__, "the screen left its bounds");
    if (pieces.lines() != whole.lines() || pieces.cursorColumn() != whole.cursorColumn())
        vesk::fuzz::fail(__FILE__, __LINE__, "cutting the output into reads changed the screen");
    return 0;
}
