#pragma once
// The printer browse: PTR questions for IPP services, SRV, TXT and A
// records gathered from the unicast replies, and one found line for each
// printer as soon as its name, address and port are known.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/line_sink.h"
#include "veskmail/base/result.h"

namespace vesk::print {

struct service {
    std::string instance;
    std::string target;
    int port = 0;
    std::map<std::string, std::string> txt;
    bool secure = false;
};

// What the browse knows; fed one datagram at a time.
class browser {
public:
    // The found lines that became complete with this datagram.
    std::vector<base::Json> take(std::string_view datagram);
    // The targets whose address is still missing.
    std::vector<std::string> missingAddresses() const;

private:
    service &serviceOf(const std::string &name);

    std::map<std::string, service> services_;
    std::map<std::string, std::string> addresses_;
    std::set<std::string> written_;
};

// RFC 6763 unescaping of an instance label; "\DDD" above 255 is the byte 255.
std::string unescapeInstance(std::string_view text);

struct browseSettings {
    std::chrono::milliseconds duration{4000};
    std::chrono::milliseconds resend{1200};
    std::chrono::milliseconds wait{300};
    std::string address = "224.0.0.251";
    int port = 5353;
};

// Fails only when the socket can't be opened.
base::Result<void> discover(base::LineSink &out, const browseSettings &settings = {});

}  // namespace vesk::print
