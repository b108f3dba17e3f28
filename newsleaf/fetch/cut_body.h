#pragma once
// A web body read to a limit and cut there rather than failed (the parsers
// close what is open), taken only from a 200 answer.
#include <cstddef>
#include <string>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/http/http.h"

namespace newsleaf::fetch {

struct CutBody {
    std::string body;
    std::string address;  // where the body came from, after redirects
};

vesk::base::Result<CutBody> readCut(const vesk::base::Context &context, const vesk::http::Client &client,
                                    vesk::http::Request request, std::size_t limit);

}  // namespace newsleaf::fetch
