/*
 * Downloads a story page, cut at kMaxPageBytes, and turns it into blocks, passing on a failed
 * transfer or extraction and refusing a page with too little text.
 */
#include "newsleaf/article/article.h"
#include "newsleaf/fetch/cut_body.h"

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
    // A long page is cut, not failed: the parser closes what is open.
    auto page = fetch::readCut(context, client, std::move(request), kMaxPageBytes);
    if (!page)
        return std::move(page).error();
    // The base is the address the page came from, so relative pictures resolve correctly after a
    // redirect.
    auto blocks = Extract(page->body, page->address);
    if (!blocks)
        return blocks;
    // Text of exactly kMinArticleText is accepted.
    if (textLength(*blocks) < kMinArticleText)
        return Error::other("no readable article text");
    return blocks;
}

}  // namespace newsleaf::article
