#pragma once
// Web pictures of HTML mail, fetched on the reader's behalf into a small
// cache beside the message: only from public addresses, at most 40 per
// message, 4 MiB each, eight at a time; wide pictures shrunk to the
// screen's 960 pixels. A picture that cannot be used gets a skip marker and
// is never fetched again; one that failed for want of a network is tried
// again at the next reading.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/msg/message.h"
#include "veskmail/netaddr/address.h"

namespace vesk::pictures {

inline constexpr std::size_t kMaxPictures = 40;
inline constexpr int kWorkers = 8;
inline constexpr std::size_t kMinBodyBytes = 40;
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;
inline constexpr int kMinSide = 4;
inline constexpr std::int64_t kMaxPixels = 40LL * 1024 * 1024;
inline constexpr int kScreenWidth = 960;

// The cache stem of a URL: 20 hex characters of its SHA-1, of the URL
// exactly as the message writes it.
std::string webName(std::string_view url);

struct CacheLookup {
    std::map<std::string, msg::WebImage> cached;
    std::vector<std::string> missing;  // neither stored nor marked as unusable
};
// Looks at the files only.
CacheLookup webImageCache(const std::string &folder, const std::vector<std::string> &urls);

// The stored picture's size; an empty path and zero sizes when it does not read.
msg::WebImage imageInfo(const std::string &path);

// Called after every picture handed out, stored or not, from the worker
// threads (possibly at once).
using Progress = std::function<void()>;
// Fetches the first 40 URLs into folder; the pictures stored now, by URL.
std::map<std::string, msg::WebImage> fetchWebImages(const base::Context &context, const std::string &folder,
                                                    const std::vector<std::string> &urls,
                                                    const std::vector<Progress> &callbacks);
// One picture; nothing when it was not stored.
std::optional<msg::WebImage> fetchWebImage(const base::Context &context, const std::string &folder,
                                           const std::string &url);

bool publicAddr(const netaddr::IpAddress &address);
// "web picture: <ip> is not a public address" for an address publicAddr refuses.
base::Result<void> publicOnly(const netaddr::IpAddress &address);

// Writes through a temporary file of its own beside path (mode 0600) and
// renames it into place, so a picture is only ever seen whole.
base::Result<void> writeAtomic(const std::string &path, std::string_view bytes);

// How pictures are fetched. The engine keeps the defaults; tests let
// loopback through and shorten the limit.
struct ClientSettings {
    std::chrono::milliseconds timeout{10000};
    std::function<base::Result<void>(const netaddr::IpAddress &)> checkAddress = publicOnly;
};
void setClientSettings(ClientSettings settings);

}  // namespace vesk::pictures
