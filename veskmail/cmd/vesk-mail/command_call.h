#pragma once
// Runs one command as a served request in a test: its reply objects, and
// whether it failed (a failure the caller did not ask about fails the test).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/req.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

inline std::vector<base::Json> callCommand(const store::Store &store, void (*command)(Req &, const Args &), Args args,
                                           Req::InputSource input = nullptr, bool *failed = nullptr) {
    CapturingSink sink;
    Req req(base::Context(), 1, std::move(input), true, sink, store);
    bool didFail = false;
    try {
        command(req, args);
    } catch (const ReqFailed &) {
        didFail = true;
    }
    if (failed)
        *failed = didFail;
    else
        EXPECT_FALSE(didFail);
    std::vector<base::Json> replies;
    for (const auto &line : sink.lines())
        replies.push_back((*base::parseJson(line))["data"]);
    return replies;
}

}  // namespace vesk::mail
