// A printer's IPP reply: decoded into the flat map, then read as printer
// details. Properties: decoding never reads past the body; every value is a
// copy of bytes of the body; the details always encode as one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-print/commands.h"
#include "veskmail/cmd/vesk-print/ipp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char *>(data), size);
    auto reply = vesk::print::parse(body);
    if (!reply)
        return 0;
    for (const auto &[name, values] : reply->attrs)
        for (const auto &value : values)
            if (value.size() > body.size() || name.size() > body.size())
                std::abort();
    if (!vesk::base::encodeLine(vesk::print::printerDetails("ipp://printer/ipp/print", *reply)))
        std::abort();
    return 0;
}
