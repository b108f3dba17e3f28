#pragma once
// Builds chars.bin files for the recogniser's tests, benchmarks and fuzz
// seeds: no trained model exists here, so the networks are made up.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shell/tools/ink/ink_model.h"

namespace ink::fixtures {

// The layer sizes of a network; the defaults chain and fit the buffers.
struct Shape {
    int conv[4][2] = {{1, 4}, {4, 4}, {4, 8}, {8, 8}};
    int dense[2][2] = {{49 * 8, 16}, {16, 3}};
    std::int32_t classCount = 3;
    std::string labels = "abc";
};

inline Shape shapeWithChannels(int c1, int c2, int c3, int c4, int hidden, const std::string &labels)
{
    Shape shape;
    const int channels[5] = {1, c1, c2, c3, c4};
    for (int i = 0; i < 4; ++i) {
        shape.conv[i][0] = channels[i];
        shape.conv[i][1] = channels[i + 1];
    }
    const int classes = int(labels.size());
    shape.dense[0][0] = 49 * c4;
    shape.dense[0][1] = hidden;
    shape.dense[1][0] = hidden;
    shape.dense[1][1] = classes;
    shape.classCount = classes;
    shape.labels = labels;
    return shape;
}

class ModelWriter {
public:
    ModelWriter &u32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
        return *this;
    }
    ModelWriter &i32(std::int32_t value) { return u32(std::uint32_t(value)); }
    ModelWriter &real(float value)
    {
        std::uint32_t raw = 0;
        std::memcpy(&raw, &value, sizeof raw);
        return u32(raw);
    }
    ModelWriter &text(const std::string &value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    ModelWriter &header(std::int32_t classCount, const std::string &labels, std::uint32_t version = 1)
    {
        return text("VLCN").u32(version).i32(classCount).u32(std::uint32_t(labels.size())).text(labels);
    }
    // A layer block of in, out, in * out * kernel weights and out biases.
    ModelWriter &layer(int in, int out, int kernel, std::mt19937 &random, float weightRange)
    {
        std::uniform_real_distribution<float> weight(-weightRange, weightRange);
        std::uniform_real_distribution<float> bias(-0.1f, 0.1f);
        i32(in).i32(out);
        for (long long i = 0; i < static_cast<long long>(in) * out * kernel; ++i)
            real(weight(random));
        for (int o = 0; o < out; ++o)
            real(bias(random));
        return *this;
    }

    std::vector<std::uint8_t> bytes;
};

// A whole file of random weights, scaled so activations stay in range.
inline std::vector<std::uint8_t> modelFile(const Shape &shape, unsigned seed = 1)
{
    std::mt19937 random(seed);
    ModelWriter writer;
    writer.header(shape.classCount, shape.labels);
    for (const auto &conv : shape.conv)
        writer.layer(conv[0], conv[1], 9, random, 1.0f / std::max(1, conv[0] * 3));
    for (const auto &dense : shape.dense)
        writer.layer(dense[0], dense[1], 1, random, 2.0f / std::max(1, dense[0]));
    return writer.bytes;
}

// The largest network the buffers allow, for timing.
inline Shape fullSizeShape()
{
    std::string labels;
    for (char c = '0'; c <= '9'; ++c)
        labels += c;
    for (char c = 'A'; c <= 'Z'; ++c)
        labels += c;
    for (char c = 'a'; c <= 'z'; ++c)
        labels += c;
    return shapeWithChannels(64, 64, 256, 256, 256, labels);
}

}  // namespace ink::fixtures
