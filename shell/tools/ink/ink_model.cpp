/*
 * Reads the network file front to back into an InkModel: magic, version, class count, label text,
 * four convolution blocks and two dense blocks. Reader keeps the position and checks each field
 * against the bytes left before taking it. parseInkModel stops at the first field that fails, and
 * the flags set so far tell how far it came. A complete model may still describe layers that do
 * not fit together, so networkSound() must be asked before the network is run.
 */
#include "shell/tools/ink/ink_model.h"

#include <cstring>

namespace ink {
namespace {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Cannot wrap below zero, because at_ only advances after a check that the bytes are there.
    std::size_t left() const { return bytes_.size() - at_; }

    bool u32(std::uint32_t &value)
    {
        if (left() < 4)
            return false;
        const std::uint8_t *p = bytes_.data() + at_;
        // Put together byte by byte, so the result does not depend on the machine's byte order or
        // on alignment.
        value = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        at_ += 4;
        return true;
    }

    bool i32(std::int32_t &value)
    {
        std::uint32_t raw = 0;
        if (!u32(raw))
            return false;
        value = static_cast<std::int32_t>(raw);
        return true;
    }

    // count comes from the file: negative or huge counts simply do not fit.
    bool floats(std::int64_t count, std::vector<float> &out)
    {
        // Dividing the bytes left avoids the overflow that count * 4 could have. The test comes
        // before resize(), so a false count never asks for memory: with 12 bytes left, 3 passes
        // and 4 fails.
        if (count < 0 || static_cast<std::uint64_t>(count) > left() / 4)
            return false;
        out.resize(static_cast<std::size_t>(count));
        for (float &value : out) {
            std::uint32_t raw = 0;
            // The result needs no check, as the test above already covers all count values.
            u32(raw);
            std::memcpy(&value, &raw, sizeof value);
        }
        return true;
    }

    bool text(std::uint32_t length, std::string &out)
    {
        if (length > left())
            return false;
        out.assign(reinterpret_cast<const char *>(bytes_.data() + at_), length);
        at_ += length;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The number of weights of a block, or -1 when a count is negative or the
// product overflows: either way it cannot fit the file.
std::int64_t weightCount(std::int32_t inputs, std::int32_t outputs, std::int64_t kernel)
{
    std::int64_t count = 0;
    // The signs are tested apart from the product, since -1 times -1 would pass as 1. Two 32-bit
    // counts always fit 64 bits when multiplied; only the step by kernel can overflow.
    if (inputs < 0 || outputs < 0 || __builtin_mul_overflow(std::int64_t(inputs) * outputs, kernel, &count))
        return -1;
    return count;
}

bool readConv(Reader &in, ConvLayer &layer)
{
    // && runs left to right, which is the field order in the file: both counts must be read before
    // they size the weights and biases.
    return in.i32(layer.inChannels) && in.i32(layer.outChannels)
        && in.floats(weightCount(layer.inChannels, layer.outChannels, 9), layer.weights)
        && in.floats(layer.outChannels, layer.biases);
}

bool readDense(Reader &in, DenseLayer &layer)
{
    return in.i32(layer.inputs) && in.i32(layer.outputs)
        && in.floats(weightCount(layer.inputs, layer.outputs, 1), layer.weights)
        && in.floats(layer.outputs, layer.biases);
}

}  // namespace

bool InkModel::networkSound() const
{
    if (!complete || classCount <= 0)
        return false;
    for (std::size_t i = 0; i < conv.size(); ++i) {
        // The first two layers work on 28 x 28 positions and the last two on 14 x 14. Both limits
        // fill a work buffer exactly: 784 * 64 and 196 * 256 are each 50176 values.
        const int limit = i < 2 ? kMaxChannelsAt28 : kMaxChannelsAt14;
        const std::int32_t expectedIn = i == 0 ? 1 : conv[i - 1].outChannels;
        if (conv[i].inChannels != expectedIn || conv[i].outChannels <= 0 || conv[i].outChannels > limit)
            return false;
    }
    // Two poolings bring 28 down to 7, so dense layer 1 sees 7 * 7 = 49 positions for each
    // channel. The loop has already held outChannels to 256, so the product cannot overflow.
    return dense[0].inputs == 49 * conv[3].outChannels && dense[0].outputs > 0
        && dense[1].inputs == dense[0].outputs && dense[1].outputs == classCount;
}

InkModel parseInkModel(std::span<const std::uint8_t> file)
{
    InkModel model;
    if (file.size() < 4 || std::memcmp(file.data(), "VLCN", 4) != 0)
        return model;
    model.hasMagic = true;

    Reader in(file.subspan(4));
    std::uint32_t version = 0;
    std::uint32_t labelLength = 0;
    if (!in.u32(version) || version != 1 || !in.i32(model.classCount) || !in.u32(labelLength)
        || !in.text(labelLength, model.labelBytes))
        return model;
    model.hasLabels = true;

    for (ConvLayer &layer : model.conv) {
        if (!readConv(in, layer))
            return model;
    }
    for (DenseLayer &layer : model.dense) {
        if (!readDense(in, layer))
            return model;
    }
    model.complete = true;
    return model;
}

}  // namespace ink
