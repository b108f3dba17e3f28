#pragma once
// The handwriting network's parameters as they lie in chars.bin, and the
// loader that reads them. Plain C++ so the recogniser can be tested and
// benchmarked without Qt.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ink {

// A 3 x 3 convolution; weight (ky, kx, ci, co) is element
// ((ky * 3 + kx) * inChannels + ci) * outChannels + co.
struct ConvLayer {
    std::int32_t inChannels = 0;
    std::int32_t outChannels = 0;
    std::vector<float> weights;
    std::vector<float> biases;
};

// A fully connected layer; weight (i, o) is element i * outputs + o.
struct DenseLayer {
    std::int32_t inputs = 0;
    std::int32_t outputs = 0;
    std::vector<float> weights;
    std::vector<float> biases;
};

// The forward pass works in two buffers of this many values, so the channel
// limits below keep every layer inside them.
inline constexpr std::size_t kWorkBufferValues = 28 * 28 * 64;
inline constexpr int kMaxChannelsAt28 = 64;
inline constexpr int kMaxChannelsAt14 = 256;

struct InkModel {
    bool hasMagic = false;   // the file starts with "VLCN"
    bool hasLabels = false;  // the header and the label text were read
    bool complete = false;   // every layer block fitted in the file
    std::int32_t classCount = 0;
    std::string labelBytes;  // UTF-8, one character per class
    std::array<ConvLayer, 4> conv;
    std::array<DenseLayer, 2> dense;

    // The network the blocks describe can run: the layers chain, dense
    // layer 2 answers classCount values and every layer fits the work
    // buffers. The label count is the caller's to check, as it depends on
    // how the text is decoded.
    bool networkSound() const;
};

InkModel parseInkModel(std::span<const std::uint8_t> file);

}  // namespace ink
