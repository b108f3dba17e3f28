#include <fmt/format.h>

#include "newsleaf/article/article.h"

namespace newsleaf::article {

using vesk::base::Error;
using vesk::base::Result;

Result<std::vector<Block>> Fetch(const vesk::base::Context &context, const vesk::http::Client &client,
                                 const std::string &address, const std::string &userAgent)
{
    vesk::http::Request request;
    request.url = address;
    request.headers = {{"User-Agent", userAgent},
                       {"Accept", "text/html,application/xhtml+xml"},
                       {"Accept-Language", "en"}};
    std::string page;
    std::string finalAddress = address;
    bool cut = false;
    long refusedStatus = 0;
    // A long page is cut, not failed: the parser closes what is open.
    const auto sink = [&](const vesk::http::Response &head, std::string_view piece) {
        if (head.status != 200) {
            refusedStatus = head.status;
            return false;
        }
        if (!head.url.empty())
            finalAddress = head.url;
        const std::size_t room = kMaxPageBytes - page.size();
        page.append(piece.substr(0, room));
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
        finalAddress = response->url;
    }
    auto blocks = Extract(page, finalAddress);
    if (!blocks)
        return blocks;
    if (textLength(*blocks) < kMinArticleText)
        return Error::other("no readable article text");
    return blocks;
}

}  // namespace newsleaf::article
