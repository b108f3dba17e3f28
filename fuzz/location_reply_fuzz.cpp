// The IP-location service's reply (or a configured command's output): any
// bytes. Properties: a reply read has finite coordinates within ±90 and
// ±180 and names without control characters; a reply over the length limit
// is never read.
#include <algorithm>
#include <cmath>

#include "fuzz/support/fuzz_support.h"
#include "shell/services/location_reply.h"

namespace {

bool hasControls(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<location::Reply> reply = location::readReply(output);
    if (!reply)
        return 0;
    VESK_FUZZ_CHECK(output.size() <= location::replyLimit, "a reply over the limit was read");
    VESK_FUZZ_CHECK(std::isfinite(reply->latitude) && std::fabs(reply->latitude) <= 90, "latitude out of range");
    VESK_FUZZ_CHECK(std::isfinite(reply->longitude) && std::fabs(reply->longitude) <= 180, "longitude out of range");
    VESK_FUZZ_CHECK(!hasControls(reply->city) && !hasControls(reply->country), "a control character in a name");
    return 0;
}
