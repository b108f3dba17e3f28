#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "newsleaf/feeds/feeds.h"

namespace newsleaf::feeds {
namespace {

using vesk::base::Error;
using vesk::base::Result;

Result<std::vector<Item>> fetchOne(const vesk::base::Context &context, const vesk::http::Client &client,
                                   const Source &source)
{
    vesk::http::Request request;
    request.url = source.URL;
    request.headers = {{"User-Agent", kUserAgent}, {"Accept", kAccept}};
    std::string body;
    bool cut = false;
    long refusedStatus = 0;
    // The body is cut at the limit rather than failed, and read only for a 200.
    const auto sink = [&](const vesk::http::Response &head, std::string_view piece) {
        if (head.status != 200) {
            refusedStatus = head.status;
            return false;
        }
        const std::size_t room = kMaxFeedBytes - body.size();
        body.append(piece.substr(0, room));
        cut = piece.size() >= room;
        return !cut;
    };
    auto response = client.stream(context, std::move(request), sink);
    if (refusedStatus)
        return Error::other(fmt::format("HTTP {}", refusedStatus));
    if (!response && !cut)
        return std::move(response).error();
    if (response && response->status != 200)
        return Error::other(fmt::format("HTTP {}", response->status));
    return Parse(body, source.Name);
}

}  // namespace

FetchResult FetchAll(const vesk::base::Context &context, const vesk::http::Client &client,
                     const std::vector<Source> &sources)
{
    FetchResult result;
    std::mutex lock;
    {
        std::vector<std::jthread> tasks;
        tasks.reserve(sources.size());
        for (const Source &source : sources) {
            tasks.emplace_back([&, &source = source] {
                auto items = fetchOne(context, client, source);
                const std::lock_guard guard(lock);
                if (!items)
                    result.errors.insert_or_assign(source.Name, std::move(items).error());
                else
                    result.items.insert(result.items.end(), std::make_move_iterator(items->begin()),
                                        std::make_move_iterator(items->end()));
            });
        }
    }
    return result;
}

}  // namespace newsleaf::feeds
