/*
 * Checks runNetwork against a slow reference and against a network whose answer can be worked out
 * by hand. The reference chains convolve, pool and dense over plain vectors and ends with the same
 * two results as a Reading, the features and the probabilities. Both passes read one shared
 * raster, so a difference between them comes from the passes and not from the drawing. The last
 * test covers readStrokes, which filters the strokes before the network runs.
 */
#include "shell/tools/ink/ink_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "shell/tools/ink/testing/model_writer.h"

namespace ink {
namespace {

// The network written out plainly in double precision, position by
// position, to check the fast pass against.
struct Reference {
    std::vector<double> probabilities;
    std::vector<double> features;
};

// A 3 x 3 convolution with ReLU. The channels of one position lie side by side, so with size 28
// and 4 channels, row 1, column 2, channel 3 is at (28 + 2) * 4 + 3 = 123.
std::vector<double> convolve(const ConvLayer &layer, int size, const std::vector<double> &in)
{
    const int ins = layer.inChannels, outs = layer.outChannels;
    std::vector<double> out(std::size_t(size) * size * outs);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            for (int co = 0; co < outs; ++co) {
                double sum = layer.biases[co];
                for (int ky = 0; ky < 3; ++ky)
                    for (int kx = 0; kx < 3; ++kx)
                        for (int ci = 0; ci < ins; ++ci) {
                            // The kernel's middle lies on the output position. Neighbours outside
                            // the grid add nothing, so the output keeps the input's size.
                            const int y = r + ky - 1, x = c + kx - 1;
                            if (y < 0 || y >= size || x < 0 || x >= size)
                                continue;
                            sum += in[(std::size_t(y) * size + x) * ins + ci]
                                * layer.weights[((ky * 3 + kx) * ins + ci) * outs + co];
                        }
                out[(std::size_t(r) * size + c) * outs + co] = std::max(sum, 0.0);
            }
    return out;
}

// Keeps the largest value of each 2 x 2 block, channel by channel. The size has to be even, as 28
// and 14 are, or the last row and column would be left out.
std::vector<double> pool(int size, int channels, const std::vector<double> &in)
{
    const int half = size / 2;
    std::vector<double> out(std::size_t(half) * half * channels);
    for (int r = 0; r < half; ++r)
        for (int c = 0; c < half; ++c)
            for (int ch = 0; ch < channels; ++ch) {
                double best = -1e300;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        best = std::max(best, in[(std::size_t(2 * r + dy) * size + 2 * c + dx) * channels + ch]);
                out[(std::size_t(r) * half + c) * channels + ch] = best;
            }
    return out;
}

// Applies no ReLU, because negative logits must reach the softmax; reference adds it after the
// first dense layer.
std::vector<double> dense(const DenseLayer &layer, const std::vector<double> &in)
{
    std::vector<double> out(layer.outputs);
    for (int o = 0; o < layer.outputs; ++o) {
        double sum = layer.biases[o];
        for (int i = 0; i < layer.inputs; ++i)
            sum += in[i] * layer.weights[std::size_t(i) * layer.outputs + o];
        out[o] = sum;
    }
    return out;
}

Reference reference(const InkModel &model, const Raster &raster)
{
    std::vector<double> a(raster.begin(), raster.end());
    a = convolve(model.conv[0], 28, a);
    a = convolve(model.conv[1], 28, a);
    a = pool(28, model.conv[1].outChannels, a);
    a = convolve(model.conv[2], 14, a);
    a = convolve(model.conv[3], 14, a);
    // 14 halves to 7, so the first dense layer must take 49 inputs per channel of the last
    // convolution.
    a = pool(14, model.conv[3].outChannels, a);
    Reference result;
    result.features = dense(model.dense[0], a);
    for (double &v : result.features)
        v = std::max(v, 0.0);
    std::vector<double> logits = dense(model.dense[1], result.features);
    // With the largest logit subtracted, the largest exponential is 1: none overflows, the sum is
    // at least 1, and the quotients stay the same.
    const double largest = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (double &v : logits)
        sum += (v = std::exp(v - largest));
    for (double &v : logits)
        v /= sum;
    result.probabilities = logits;
    return result;
}

Strokes randomStrokes(std::mt19937 &random)
{
    std::uniform_real_distribution<float> coordinate(0, 300);
    Strokes strokes(1 + random() % 3);
    for (Stroke &stroke : strokes) {
        // Two numbers are drawn per point, so even the shortest stroke is a usable dot.
        const int points = 1 + int(random() % 6);
        for (int i = 0; i < 2 * points; ++i)
            stroke.push_back(coordinate(random));
    }
    return strokes;
}

// Random small networks of several shapes, channel counts not multiples of
// four included, so the four-at-a-time loops' tails are covered.
TEST(InkNetwork, MatchesADoublePrecisionReference)
{
    const fixtures::Shape shapes[] = {
        fixtures::Shape{},
        fixtures::shapeWithChannels(1, 1, 1, 1, 1, "z"),
        fixtures::shapeWithChannels(3, 5, 7, 6, 9, "abcdefg"),
        fixtures::shapeWithChannels(8, 12, 16, 20, 33, "0123456789"),
    };
    std::mt19937 random(42);
    unsigned seed = 1;
    for (const fixtures::Shape &shape : shapes) {
        const InkModel model = parseInkModel(fixtures::modelFile(shape, seed++));
        ASSERT_TRUE(model.networkSound());
        for (int trial = 0; trial < 4; ++trial) {
            const Raster raster = rasterise(randomStrokes(random));
            const Reading fast = runNetwork(model, raster);
            const Reference slow = reference(model, raster);
            ASSERT_EQ(fast.probabilities.size(), slow.probabilities.size());
            ASSERT_EQ(fast.features.size(), slow.features.size());
            double total = 0;
            for (std::size_t i = 0; i < slow.probabilities.size(); ++i) {
                EXPECT_NEAR(fast.probabilities[i], slow.probabilities[i], 1e-4);
                total += fast.probabilities[i];
            }
            EXPECT_NEAR(total, 1.0, 1e-5);
            // The allowance grows with features above 1, since float rounding errors grow with the
            // values summed.
            for (std::size_t i = 0; i < slow.features.size(); ++i)
                EXPECT_NEAR(fast.features[i], slow.features[i], 1e-4 * std::max(1.0, std::abs(slow.features[i])));
        }
    }
}

// With zero weights everywhere the biases alone decide, through every layer.
TEST(InkNetwork, BiasesPassThroughReluAndPooling)
{
    fixtures::ModelWriter writer;
    writer.header(2, "ab");
    const int channels[5] = {1, 2, 2, 2, 2};
    // Each convolution has biases -1 and 0.5, so ReLU leaves 0 in channel 0 and 0.5 in channel 1,
    // whatever the picture holds.
    for (int i = 0; i < 4; ++i) {
        writer.i32(channels[i]).i32(channels[i + 1]);
        for (int w = 0; w < channels[i] * channels[i + 1] * 9; ++w)
            writer.real(0);
        writer.real(-1).real(0.5f);
    }
    // 7 x 7 positions of 2 channels give 98 inputs. Odd inputs are channel 1, so output 0 sums 49
    // values of 0.5 / 64 = 0.3828125, which float holds exactly and EXPECT_EQ can compare.
    writer.i32(98).i32(2);
    for (int w = 0; w < 98 * 2; ++w)
        writer.real(w % 2 == 0 && (w / 2) % 2 == 1 ? 1.0f / 64 : 0.0f);  // channel 1 into output 0, exactly
    writer.real(0).real(-2);
    // The weights are the identity, so the logits are the features plus the biases 0 and log 3.
    writer.i32(2).i32(2).real(1).real(0).real(0).real(1).real(0).real(std::log(3.0f));
    const InkModel model = parseInkModel(writer.bytes);
    ASSERT_TRUE(model.networkSound());
    const Reading reading = runNetwork(model, rasterise({{0, 0, 5, 5}}));
    ASSERT_EQ(reading.features.size(), 2u);
    EXPECT_EQ(reading.features[0], 49 * 0.5f / 64);
    EXPECT_EQ(reading.features[1], 0.0f);  // -2 after ReLU
    // logits f and log 3: p = e^f / (e^f + 3)
    const double e = std::exp(49 * 0.5 / 64);
    EXPECT_NEAR(reading.probabilities[0], e / (e + 3), 1e-6);
    EXPECT_NEAR(reading.probabilities[1], 3 / (e + 3), 1e-6);
}

TEST(InkNetwork, ReadStrokesNeedsAUsableStroke)
{
    const InkModel model = parseInkModel(fixtures::modelFile(fixtures::Shape{}));
    Reading reading;
    EXPECT_FALSE(readStrokes(model, {}, reading));
    EXPECT_FALSE(readStrokes(model, {{1}, {}}, reading));
    // The lone 1 is dropped and the trailing 6 cut off, which leaves the single point (4, 5).
    ASSERT_TRUE(readStrokes(model, {{1}, {4, 5, 6}}, reading));
    EXPECT_EQ(reading.probabilities, runNetwork(model, rasterise({{4, 5}})).probabilities);
}

}  // namespace
}  // namespace ink
