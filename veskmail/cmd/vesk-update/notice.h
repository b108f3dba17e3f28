#pragma once
// The update notice: fetched from the update service, verified with the
// built-in key, tested against this installation and cached; and the
// judgements made on it (compatible, newer) and its description.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-update/settings.h"
#include "veskmail/http/status_line.h"
#include "veskmail/signed/signed.h"

namespace vesk::update {

inline constexpr const char *kUnreachable = "couldn't reach the update service. Check Wi-Fi and try again";

// One GET to the update service. A 200 body goes to onBody piece by piece;
// false from onBody stops the transfer, which is no failure. Failures before
// an answer, and answers other than 200, come back as the sentences the
// person sees (kind User); a 200 body that breaks off as kind Other.
base::Result<void> get(const Settings &settings, const std::string &url,
                       const std::function<bool(std::string_view)> &onBody);

// The current notice of the service, verified, tested and cached.
base::Result<signedupdate::Update> manifest(const Settings &settings);
// The cached notice, verified and tested again.
base::Result<signedupdate::Update> cached(const Settings &settings);

// Whether the notice suits this tablet's OS, and the sentence that says why
// not (or warns).
std::pair<bool, std::string> compatible(const Settings &settings, const signedupdate::Update &notice);
bool newer(const Settings &settings, const signedupdate::Update &notice);
// The describe object, with its keys in order.
base::Json describe(const Settings &settings, const signedupdate::Update &notice);

using http::statusLine;

}  // namespace vesk::update
