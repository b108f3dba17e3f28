/*
 * Streams a reply into memory up to a byte limit and counts reaching that limit as success. The
 * sink stores each piece and tells the client when to stop. The flags it leaves behind let the
 * code after the stream tell a deliberate stop from a real failure.
 */
#include "newsleaf/fetch/cut_body.h"

#include <fmt/format.h>

namespace newsleaf::fetch {

using vesk::base::Error;
using vesk::base::Result;

Result<CutBody> readCut(const vesk::base::Context &context, const vesk::http::Client &client,
                        vesk::http::Request request, std::size_t limit)
{
    // The address is copied here because request is moved away below.
    CutBody result{{}, request.url};
    bool cut = false;
    long refusedStatus = 0;
    const auto sink = [&](const vesk::http::Response &head, std::string_view piece) {
        if (head.status != 200) {
            refusedStatus = head.status;
            return false;
        }
        if (!head.url.empty())
            result.address = head.url;
        // With limit 10 and 7 bytes held, room is 3: a 5-byte piece adds 3 and ends the stream.
        const std::size_t room = limit - result.body.size();
        result.body.append(piece.substr(0, room));
        cut = piece.size() >= room;
        return !cut;
    };
    auto response = client.stream(context, std::move(request), sink);
    if (refusedStatus)
        return Error::other(fmt::format("HTTP {}", refusedStatus));
    if (!response && !cut)
        return std::move(response).error();
    if (response) {
        if (response->status != 200)
            return Error::other(fmt::format("HTTP {}", response->status));
        result.address = response->url;
    }
    return result;
}

}  // namespace newsleaf::fetch
