// The bridge's refresh socket: a client's byte stream, cut into reads of
// any size, is assembled into requests as the socket thread does, and each
// request is clamped and its rows copied out of the shared framebuffer.
// Properties: the cut never changes the requests, and no rectangle leaves
// the panel or copies the wrong pixels.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/mman.h>

#include <array>
#include <memory>
#include <vector>

#include "bridge/panel_framebuffer.h"
#include "fuzz/support/fuzz_support.h"
#include "panel/swtfb_wire.h"

namespace {

struct Panel {
    int width, height;
    bool shortFile;  // the shared file ends half-way through the panel
};

constexpr std::array panels = {Panel{1, 1, false}, Panel{2, 3, false}, Panel{61, 37, false}, Panel{64, 48, true}};

// The byte of the shared file at offset, so any copied pixel can be checked.
unsigned char fileByte(std::size_t offset) { return static_cast<unsigned char>((offset * 131u) >> 3); }

std::unique_ptr<PanelFramebuffer> makePanel(const Panel &panel)
{
    auto framebuffer = std::make_unique<PanelFramebuffer>(panel.width, panel.height);
    framebuffer->sharedFile = UniqueFd(::memfd_create("swtfb", MFD_CLOEXEC));
    std::size_t bytes = swtfb::framebufferBytes(std::uint32_t(panel.width), std::uint32_t(panel.height));
    if (panel.shortFile)
        bytes /= 2;
    std::vector<unsigned char> content(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        content[i] = fileByte(i);
    VESK_FUZZ_CHECK(::pwrite(framebuffer->sharedFile.get(), content.data(), bytes, 0) == ssize_t(bytes),
                    "cannot fill the shared file");
    return framebuffer;
}

PanelFramebuffer &framebufferFor(std::size_t choice)
{
    static std::array<std::unique_ptr<PanelFramebuffer>, panels.size()> made;
    if (!made[choice])
        made[choice] = makePanel(panels[choice]);
    return *made[choice];
}

void copyLikeTheSocketThread(const swtfb::SwtfbUpdate &request, const Panel &panel, PanelFramebuffer &framebuffer)
{
    const auto update = swtfb::clampUpdate(request, std::uint32_t(panel.width), std::uint32_t(panel.height));
    VESK_FUZZ_CHECK(update.width > 0 && update.height > 0, "an empty rectangle");
    VESK_FUZZ_CHECK(update.left + update.width <= std::uint32_t(panel.width) &&
                        update.top + update.height <= std::uint32_t(panel.height),
                    "a rectangle outside the panel");
    VESK_FUZZ_CHECK(update.wholePanel == (request.width == 0 || request.height == 0), "whole panel for the wrong request");
    if (update.wholePanel)
        VESK_FUZZ_CHECK(update.mode == swtfb::CLEAN && update.width == std::uint32_t(panel.width) &&
                            update.height == std::uint32_t(panel.height),
                        "a whole-panel request not shown cleanly over the whole panel");

    const QRect rect(int(update.left), int(update.top), int(update.width), int(update.height));
    framebuffer.copyFromSharedFile(rect);
    if (panel.shortFile)
        return;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const unsigned char *row = framebuffer.framebufferImage.constScanLine(y);
        for (int x = rect.left() * 2; x < (rect.right() + 1) * 2; ++x)
            VESK_FUZZ_CHECK(row[x] == fileByte(std::size_t(y) * std::size_t(panel.width) * 2 + std::size_t(x)),
                            "a pixel copied from the wrong place");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::size_t choice = input.ConsumeIntegralInRange<std::size_t>(0, panels.size() - 1);

    std::vector<unsigned char> stream;
    std::vector<swtfb::SwtfbUpdate> requests;
    swtfb::RequestAssembler assembler;
    while (input.remaining_bytes() > 0) {
        // What one receive call returns; the socket thread asks for no more
        // than the rest of the current request.
        const auto piece = input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<std::size_t>(1, 64));
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t take = std::min(piece.size() - at, assembler.spaceLeft());
            std::copy_n(piece.begin() + std::ptrdiff_t(at), take, assembler.space());
            at += take;
            if (const auto request = assembler.received(take))
                requests.push_back(*request);
        }
        stream.insert(stream.end(), piece.begin(), piece.end());
    }

    VESK_FUZZ_CHECK(requests.size() == stream.size() / swtfb::requestSize, "requests lost or made up");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto bytes = swtfb::encodeUpdate(requests[i]);
        VESK_FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), stream.begin() + std::ptrdiff_t(i * swtfb::requestSize)),
                        "a request changed by the way it was cut");
        copyLikeTheSocketThread(requests[i], panels[choice], framebufferFor(choice));
    }
    return 0;
}
