// The handwriting model loader: any bytes load without reading outside the
// file, and every model it calls sound runs through the network inside its
// work buffers, answering one probability per class.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/support/fuzz_support.h"
#include "shell/tools/ink/ink_network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ink::InkModel model = ink::parseInkModel(std::span(data, size));
    if (model.networkSound() && !model.complete)
        vesk::fuzz::fail(__FILE__, __LINE__, "an incomplete model was called sound");
    if (!model.networkSound())
        return 0;
    const ink::Reading reading = ink::runNetwork(model, ink::rasterise({{0, 0, 10, 14, 3, 20}, {5, 5}}));
    if (reading.probabilities.size() != std::size_t(model.classCount)
        || reading.features.size() != std::size_t(model.dense[0].outputs))
        vesk::fuzz::fail(__FILE__, __LINE__, "the network answered the wrong number of values");
    return 0;
}
