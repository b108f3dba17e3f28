// Fetching web pictures into a message's picture cache.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "veskmail/http/http.h"
#include "veskmail/http/url.h"
#include "veskmail/pictures/image.h"
#include "veskmail/pictures/pictures.h"
#include "veskmail/store/json_file.h"

namespace vesk::pictures {

namespace {

constexpr const char *kUserAgent = "Mozilla/5.0 (Linux; reMarkable) Vellora Mail";
constexpr const char *kAccept = "image/png,image/jpeg,image/gif;q=0.9,*/*;q=0.5";
constexpr int kJpegQuality = 85;

std::mutex settingsMutex;
ClientSettings &settings() {
    static ClientSettings shared;
    return shared;
}
ClientSettings currentSettings() {
    std::lock_guard lock(settingsMutex);
    return settings();
}

// One picture at a time is decoded, shrunk and encoded: their memory is
// the largest the engine takes.
std::mutex decodeSlot;

void writeSkip(const std::string &base) { (void)writeAtomic(base + ".skip", ""); }

// An unchanged PNG or JPEG as it came; anything else (a GIF, a wide picture)
// decoded and stored anew. Nothing when it could not be used.
std::optional<msg::WebImage> store(const base::Context &context, const std::string &base, const std::string &bytes,
                                   const Probe &header, bool &unusable) {
    unusable = false;
    if (header.width <= kScreenWidth && header.format != Format::Gif) {
        const std::string path = base + (header.format == Format::Jpeg ? ".jpg" : ".png");
        if (!writeAtomic(path, bytes))
            return std::nullopt;
        return msg::WebImage{path, header.width, header.height};
    }
    std::lock_guard slot(decodeSlot);
    if (context.done())
        return std::nullopt;
    unusable = true;
    auto picture = decode(bytes, header);
    if (!picture)
        return std::nullopt;
    if (picture->width > kScreenWidth)
        picture = shrink(*picture, kScreenWidth, header.format == Format::Jpeg);
    const bool jpeg = header.format == Format::Jpeg;
    auto encoded = jpeg ? encodeJpeg(*picture, kJpegQuality) : encodePng(*picture);
    if (!encoded)
        return std::nullopt;
    const std::string path = base + (jpeg ? ".jpg" : ".png");
    if (!writeAtomic(path, *encoded))
        return std::nullopt;
    unusable = false;
    return msg::WebImage{path, picture->width, picture->height};
}

}  // namespace

void setClientSettings(ClientSettings next) {
    std::lock_guard lock(settingsMutex);
    settings() = std::move(next);
}

std::optional<msg::WebImage> fetchWebImage(const base::Context &context, const std::string &folder,
                                           const std::string &url) {
    const std::string base = folder + "/" + webName(url);
    if (!http::parseUrl(url)) {
        writeSkip(base);
        return std::nullopt;
    }
    const ClientSettings client = currentSettings();

    // The check runs on every address just before it is dialled, redirects
    // included; a refusal is remembered to tell it from a network failure.
    auto refused = std::make_shared<std::atomic<bool>>(false);
    http::Limits limits;
    limits.timeout = client.timeout;
    limits.connectTimeout = client.timeout;
    limits.checkAddress = [check = client.checkAddress, refused](const netaddr::IpAddress &address) {
        auto verdict = check(address);
        if (!verdict)
            refused->store(true);
        return verdict;
    };
    const http::Client http(limits);

    std::string body;
    bool answered = false, tooLong = false;
    const auto sink = [&](const http::Response &, std::string_view piece) {
        answered = true;
        if (body.size() + piece.size() > kMaxBodyBytes) {
            tooLong = true;
            return false;
        }
        body.append(piece);
        return true;
    };
    auto response = http.stream(context, http::Request{"GET", url, {{"User-Agent", kUserAgent}, {"Accept", kAccept}}, {}},
                                sink);
    if (!response) {
        // A refused address, a body that broke off or was too long: the
        // picture will not do. Anything before an answer may pass.
        if (refused->load() || answered || tooLong)
            writeSkip(base);
        return std::nullopt;
    }
    if (response->status != 200 || body.size() < kMinBodyBytes) {
        writeSkip(base);
        return std::nullopt;
    }
    const auto header = probe(body);
    if (!header || header->width < kMinSide || header->height < kMinSide ||
        std::int64_t(header->width) * header->height > kMaxPixels) {
        writeSkip(base);
        return std::nullopt;
    }
    bool unusable = false;
    auto stored = store(context, base, body, *header, unusable);
    if (!stored && unusable)
        writeSkip(base);
    return stored;
}

std::map<std::string, msg::WebImage> fetchWebImages(const base::Context &context, const std::string &folder,
                                                    const std::vector<std::string> &urls,
                                                    const std::vector<Progress> &callbacks) {
    (void)store::makeFolders(folder);  // a failure shows up as failed writes

    std::mutex mutex;
    std::map<std::string, msg::WebImage> fetched;
    // The hand-over: a worker takes the next URL; handing out stops when
    // the context ends.
    std::size_t next = 0;
    const std::size_t count = std::min(urls.size(), kMaxPictures);
    const auto take = [&]() -> std::optional<std::string> {
        std::lock_guard lock(mutex);
        if (next >= count || context.done())
            return std::nullopt;
        return urls[next++];
    };
    std::vector<std::thread> workers;
    const int workerCount = static_cast<int>(std::min<std::size_t>(kWorkers, count));
    for (int i = 0; i < workerCount; ++i) {
        workers.emplace_back([&] {
            while (auto url = take()) {
                if (auto picture = fetchWebImage(context, folder, *url)) {
                    std::lock_guard lock(mutex);
                    fetched[*url] = std::move(*picture);
                }
                for (const auto &callback : callbacks)
                    callback();
            }
        });
    }
    for (auto &worker : workers)
        worker.join();
    return fetched;
}

}  // namespace vesk::pictures
