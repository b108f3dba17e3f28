// A process's procfs stat line, as any process may shape it through its own
// command name: any bytes as the line. Properties: a parsed line's command
// is exactly what stands between its first "(" and its last ")", and a line
// whose command is replaced by a plain one parses to the same times.
#include <QByteArray>

#include "fuzz/support/fuzz_support.h"
#include "shell/services/proc_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<ProcStat> stat = parseProcStat(line);
    if (!stat)
        return 0;
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    VESK_FUZZ_CHECK(open >= 0 && close > open, "a line without its parentheses in order was parsed");
    VESK_FUZZ_CHECK(line.mid(open, close - open + 1) == "(" + stat->command + ")",
                    "the command is not what the parentheses hold");

    const QByteArray plain = line.left(open) + "(x)" + line.mid(close + 1);
    const std::optional<ProcStat> again = parseProcStat(plain);
    VESK_FUZZ_CHECK(again && again->ticks == stat->ticks, "the command's text changed the times read");
    return 0;
}
