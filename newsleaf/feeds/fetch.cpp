/*
 * Downloads the given feeds in parallel and merges what they yield into one result. FetchAll
 * starts a thread per source; each runs fetchOne, which reads the body and hands it to Parse, and
 * takes the mutex only afterwards to store items or an error. The end of the inner block joins the
 * threads, so the result is complete when it is returned.
 */
#include <mutex>
#include <thread>

#include "newsleaf/feeds/feeds.h"
#include "newsleaf/fetch/cut_body.h"

namespace newsleaf::feeds {
namespace {

using vesk::base::Result;

Result<std::vector<Item>> fetchOne(const vesk::base::Context &context, const vesk::http::Client &client,
                                   const Source &source)
{
    vesk::http::Request request;
    request.url = source.URL;
    request.headers = {{"User-Agent", kUserAgent}, {"Accept", kAccept}};
    // The body is cut at the limit rather than failed, and read only for a 200.
    auto body = fetch::readCut(context, client, std::move(request), kMaxFeedBytes);
    if (!body)
        return std::move(body).error();
    return Parse(body->body, source.Name);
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
                // The whole batch goes in under one lock, so a source's items stay adjacent, while
                // the order of sources follows completion. Of two failing sources with the same
                // name, the error stored last remains.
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
