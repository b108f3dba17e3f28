// An event line of the screen-sharing server: any bytes. Properties: no
// more addresses than the line has bytes; a line that is no JSON object
// carries no key.
#include <QJsonDocument>

#include "fuzz/support/fuzz_support.h"
#include "shell/tools/share_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const ShareEvent event = parseShareEvent(line);
    VESK_FUZZ_CHECK(!event.urls || event.urls->size() <= line.size(), "more addresses than bytes");
    VESK_FUZZ_CHECK(QJsonDocument::fromJson(line).isObject() || !event.any(), "a key outside an object");
    return 0;
}
