// Storing a 3000 x 2000 JPEG from a loopback server: download, decode, the
// two-step scaling to the 1360-pixel column, encoding and the thumbnail.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "newsleaf/imgcache/picture_cache.h"
#include "veskmail/http/testkit/local_server.h"

namespace {

namespace fs = std::filesystem;

void BM_StoreLargePicture(benchmark::State &state)
{
    using namespace newsleaf::imgcache;
    Image picture{3000, 2000, std::vector<std::uint8_t>(std::size_t(3000) * 2000 * 3)};
    // Varying bytes, wrapped to 0 to 255, give the encoder and decoder more work than a flat
    // colour would.
    for (std::size_t i = 0; i < picture.rgb.size(); ++i)
        picture.rgb[i] = std::uint8_t((i * 7) ^ (i >> 11));
    const std::string jpeg = *encodeJpeg(picture, 85);
    auto server = vesk::http::testing::httpServer();
    server->routes().Get("/big.jpg", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(jpeg, "image/jpeg");
    });
    // The process id keeps benchmarks running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("store-bench-" + std::to_string(::getpid()));
    vesk::http::Client client;
    // The target is 1360 x 906, and 3000 x 2000 is more than twice that both ways, so the two-step
    // scaling is taken.
    PictureCache cache(folder.string(), client, [] { return 1360; });
    const std::string address = server->url("http", "/big.jpg");
    for (auto _ : state) {
        if (!cache.store(vesk::base::Context{}, address))
            state.SkipWithError("the picture was not stored");
        // The folder must go after each round, since store returns at once when the file exists.
        // The removal is kept out of the timing.
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StoreLargePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
