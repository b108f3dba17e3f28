// An answer line of a JSON-lines engine: any bytes. Properties: a usable
// line has a non-zero id; white space around a line changes nothing.
#include "fuzz/support/fuzz_support.h"
#include "shell/tools/engine_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const EngineLine parsed = parseEngineLine(line);
    VESK_FUZZ_CHECK(parsed.kind == EngineLine::Kind::Unusable || parsed.id != 0, "a usable line without an id");
    VESK_FUZZ_CHECK(parsed.kind == EngineLine::Kind::Data || parsed.data.isEmpty(), "data outside a data line");
    const EngineLine padded = parseEngineLine(" " + line + "\r");
    VESK_FUZZ_CHECK(padded.kind == parsed.kind && padded.id == parsed.id && padded.ok == parsed.ok,
                    "white space changed the line");
    return 0;
}
