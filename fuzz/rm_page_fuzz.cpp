// The stock application's page reader: any bytes are read or refused with one
// of its three reasons, without reading outside them, and what is read keeps
// only finite points, each paid for by at least 14 bytes of the file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/documents/rm_page_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    RmPage page;
    std::string error;
    if (!readRmPage(bytes, page, &error)) {
        if (error != "not a reMarkable page" && error != "an unknown page version" && error != "the page couldn't be read")
            std::abort();
    }
    size_t points = 0;
    for (const RmLine &line : page.lines) {
        if (line.points.empty())
            std::abort();
        for (const RmPoint &point : line.points) {
            if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.width))
                std::abort();
        }
        points += line.points.size();
        rmLineColor(line);
        rmPenName(line.pen);
    }
    if (points * 14 > size)
        std::abort();
    return 0;
}
