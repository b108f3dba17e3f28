/*
 * Carries a character from strokes to class probabilities. readStrokes filters and rasterises the
 * strokes, and runNetwork sends the picture through convolutions and poolings that pass it back
 * and forth between two work buffers, then through the dense layers and softmax. Values lie by
 * row, column and channel, with the channels of one position side by side. Sizes are not checked
 * here; the model must already have passed networkSound().
 */
#include "shell/tools/ink/ink_network.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ink {
namespace {

// out[o] = fma(value, weights[o], out[o]) for every output, four at a time:
// the compiler turns each group into one vector fused multiply-add.
inline void accumulate(float *out, const float *weights, float value, int count)
{
    int o = 0;
    // The four lines touch four different outputs, so the unrolling does not change the order in
    // which any one sum is built.
    for (; o + 4 <= count; o += 4) {
        out[o] = std::fmaf(value, weights[o], out[o]);
        out[o + 1] = std::fmaf(value, weights[o + 1], out[o + 1]);
        out[o + 2] = std::fmaf(value, weights[o + 2], out[o + 2]);
        out[o + 3] = std::fmaf(value, weights[o + 3], out[o + 3]);
    }
    for (; o < count; ++o)
        out[o] = std::fmaf(value, weights[o], out[o]);
}

inline void relu(float *values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::max(values[i], 0.0f);
}

// Same-size 3 x 3 convolution with zero padding, then ReLU. Zero inputs are
// skipped: a fused multiply-add by zero leaves the sum as it is, and most of
// a character's picture is empty.
void convolve(const ConvLayer &layer, int size, const float *in, float *out)
{
    const int inChannels = layer.inChannels;
    const int outChannels = layer.outChannels;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            float *sums = out + (std::size_t(row) * size + column) * outChannels;
            std::copy(layer.biases.begin(), layer.biases.end(), sums);
            // The order of ky, kx and ci is part of the result: each fused step rounds, so another
            // order can change the last bits.
            for (int ky = 0; ky < 3; ++ky) {
                const int y = row + ky - 1;
                // Positions outside the picture count as zero and add nothing. At the corner (0,
                // 0) only four of the nine kernel cells are used.
                if (y < 0 || y >= size)
                    continue;
                for (int kx = 0; kx < 3; ++kx) {
                    const int x = column + kx - 1;
                    if (x < 0 || x >= size)
                        continue;
                    const float *inputs = in + (std::size_t(y) * size + x) * inChannels;
                    const float *weights = layer.weights.data() + std::size_t(ky * 3 + kx) * inChannels * outChannels;
                    for (int ci = 0; ci < inChannels; ++ci) {
                        if (inputs[ci] != 0.0f)
                            accumulate(sums, weights + std::size_t(ci) * outChannels, inputs[ci], outChannels);
                    }
                }
            }
        }
    }
    // Must wait until the sums are finished, since a sum that is negative halfway may still end
    // above zero.
    relu(out, std::size_t(size) * size * outChannels);
}

void maxPool(int size, int channels, const float *in, float *out)
{
    const int half = size / 2;
    for (int row = 0; row < half; ++row) {
        for (int column = 0; column < half; ++column) {
            // Each output takes the largest of a 2 x 2 square. With size 28 and 2 channels, output
            // (1, 3) starts at input (2 * 28 + 6) * 2 = 124; its right neighbour is at 126 and the
            // row below at 180.
            const float *topLeft = in + (std::size_t(2 * row) * size + 2 * column) * channels;
            const float *bottomLeft = topLeft + std::size_t(size) * channels;
            float *pooled = out + (std::size_t(row) * half + column) * channels;
            for (int c = 0; c < channels; ++c) {
                pooled[c] = std::max(std::max(topLeft[c], topLeft[channels + c]),
                                     std::max(bottomLeft[c], bottomLeft[channels + c]));
            }
        }
    }
}

std::vector<float> dense(const DenseLayer &layer, const float *in)
{
    // The sums start as a copy of the biases, which also gives the list its length.
    std::vector<float> out(layer.biases);
    for (int i = 0; i < layer.inputs; ++i) {
        if (in[i] != 0.0f)
            accumulate(out.data(), layer.weights.data() + std::size_t(i) * layer.outputs, in[i], layer.outputs);
    }
    return out;
}

std::vector<float> softmax(std::vector<float> logits)
{
    float largest = -1e30f;
    for (float logit : logits)
        largest = std::max(largest, logit);
    float sum = 0.0f;
    for (float &value : logits) {
        // Taking off the largest logit keeps exp() from overflowing, which a float does near 89.
        // Logits 100 and 99 become 1 and 0.368, the sum is 1.368, and the answers are 0.731 and
        // 0.269.
        value = std::exp(value - largest);
        sum += value;
    }
    for (float &value : logits)
        value /= sum;
    return logits;
}

}  // namespace

Reading runNetwork(const InkModel &model, const Raster &raster)
{
    // Fresh per pass, so concurrent passes share nothing but the model.
    const auto first = std::make_unique<float[]>(kWorkBufferValues);
    const auto second = std::make_unique<float[]>(kWorkBufferValues);
    float *a = first.get();
    float *b = second.get();
    const auto &conv = model.conv;

    std::copy(raster.begin(), raster.end(), a);
    // Input and output must be different buffers, because each output still needs its neighbours'
    // old values. The picture goes a to b to a, is pooled into b, goes b to a to b, and is pooled
    // into a, where dense layer 1 reads it.
    convolve(conv[0], 28, a, b);
    convolve(conv[1], 28, b, a);
    maxPool(28, conv[1].outChannels, a, b);
    convolve(conv[2], 14, b, a);
    convolve(conv[3], 14, a, b);
    maxPool(14, conv[3].outChannels, b, a);

    Reading reading;
    reading.features = dense(model.dense[0], a);
    // Only the hidden layer gets ReLU. The second dense layer's values go to softmax with their
    // signs.
    relu(reading.features.data(), reading.features.size());
    reading.probabilities = softmax(dense(model.dense[1], reading.features.data()));
    return reading;
}

bool readStrokes(const InkModel &model, const Strokes &strokes, Reading &reading)
{
    const Strokes usable = usableStrokes(strokes);
    // reading is left untouched here, so a caller that reuses it must look at the result before
    // using its lists.
    if (usable.empty())
        return false;
    reading = runNetwork(model, rasterise(usable));
    return true;
}

}  // namespace ink
