// A multicast DNS reply as the printer browse reads it: its records, each
// record's data inside the datagram, and the found lines a browser writes
// after it (twice, so a second reading of the same reply adds no line).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-print/discovery.h"
#include "veskmail/cmd/vesk-print/mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view datagram(reinterpret_cast<const char *>(data), size);
    for (const auto &r : vesk::print::records(datagram))
        if (r.start + r.data.size() > datagram.size() || r.data.data() != datagram.data() + r.start)
            std::abort();
    vesk::print::browser b;
    for (const auto &line : b.take(datagram))
        if (!vesk::base::encodeLine(line))
            std::abort();
    if (!b.take(datagram).empty())
        std::abort();
    return 0;
}
