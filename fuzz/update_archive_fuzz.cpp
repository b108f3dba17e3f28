// Package unpacking: whatever the archive holds, everything it writes lies
// inside the destination, no link it makes points up or out, and a success
// names a built release under one top folder of the allowed names.
#include <filesystem>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/cmd/vesk-update/extract.h"
#include "veskmail/cmd/vesk-update/settings.h"
#include "veskmail/signed/signed.h"

const char *const vesk::signedupdate::kBuiltinPublicKeyText = "";
const char *const vesk::update::kBuiltinBaseUrl = "";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    namespace fs = std::filesystem;
    const auto &scratch = vesk::fuzz::scratchFolder();
    const auto area = scratch + "/area";
    fs::remove_all(area);
    fs::create_directories(area);
    vesk::fuzz::writeFile(area + "/package.tar.gz", vesk::fuzz::asText(data, size));
    const auto destination = area + "/unpacked";
    const auto top = vesk::update::extract(area + "/package.tar.gz", destination);

    for (const auto &entry : fs::directory_iterator(area)) {
        const auto name = entry.path().filename().string();
        VESK_FUZZ_CHECK(name == "package.tar.gz" || name == "unpacked", "written outside the destination: " + name);
    }
    if (fs::exists(destination)) {
        for (const auto &entry : fs::recursive_directory_iterator(destination)) {
            if (!entry.is_symlink())
                continue;
            const auto target = fs::read_symlink(entry.path()).string();
            VESK_FUZZ_CHECK(vesk::update::safeLinkTarget(target), "a link that leaves: " + target);
        }
    }
    if (top) {
        const auto folder = fs::path(*top).filename().string();
        VESK_FUZZ_CHECK(vesk::update::packageTopFolder(folder), "a top folder of another name: " + folder);
        VESK_FUZZ_CHECK(fs::exists(*top + "/vesk/BUILT"), "a release without vesk/BUILT");
    }
    return 0;
}
