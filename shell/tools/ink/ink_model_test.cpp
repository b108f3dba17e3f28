/*
 * Builds model files in memory with ModelWriter or modelFile, parses them and checks both the
 * values and the progress flags. The faults move through the file in turn: header fields, block
 * counts, cuts at many lengths, and finally blocks that read well but do not form a network that
 * can run. The first three kinds must leave complete false, while the last must leave it true and
 * be refused by networkSound() alone.
 */
#include "shell/tools/ink/ink_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "shell/tools/ink/testing/model_writer.h"

namespace ink {
namespace {

using fixtures::ModelWriter;
using fixtures::Shape;

// Taking a vector lets a test pass a braced pair of iterators. The temporary may go after the
// call, because the model owns copies of all it read.
InkModel parse(const std::vector<std::uint8_t> &bytes)
{
    return parseInkModel(bytes);
}

TEST(InkModel, ReadsEveryBlockAsWritten)
{
    const Shape shape;
    const InkModel model = parse(fixtures::modelFile(shape, 7));
    ASSERT_TRUE(model.complete);
    EXPECT_TRUE(model.networkSound());
    EXPECT_EQ(model.labelBytes, "abc");
    EXPECT_EQ(model.classCount, 3);
    for (int i = 0; i < 4; ++i) {
        // In Shape each layer is a pair, inputs first and outputs second.
        EXPECT_EQ(model.conv[i].inChannels, shape.conv[i][0]);
        EXPECT_EQ(model.conv[i].outChannels, shape.conv[i][1]);
        EXPECT_EQ(model.conv[i].weights.size(), std::size_t(shape.conv[i][0] * shape.conv[i][1] * 9));
        EXPECT_EQ(model.conv[i].biases.size(), std::size_t(shape.conv[i][1]));
    }
    // The default shape ends its convolutions with 8 channels and has 16 hidden values, which
    // gives 49 * 8 * 16 = 6272 weights.
    EXPECT_EQ(model.dense[0].weights.size(), std::size_t(49 * 8 * 16));
    EXPECT_EQ(model.dense[1].biases.size(), 3u);
}

TEST(InkModel, ReadsLittleEndianRealsAtTheirIndex)
{
    // One input and one output channel make the block nine weights and one bias, so the weight
    // index is simply ky * 3 + kx.
    ModelWriter writer;
    writer.header(1, "x");
    writer.i32(1).i32(1);
    for (int i = 0; i < 9; ++i)
        writer.real(float(i) + 0.25f);
    writer.real(-3.5f);
    const InkModel model = parse(writer.bytes);
    ASSERT_EQ(model.conv[0].weights.size(), 9u);
    // Index 4 is ky 1, kx 1, the kernel's centre. Both values are exact in binary, so they can be
    // compared without a tolerance.
    EXPECT_EQ(model.conv[0].weights[4], 4.25f);
    EXPECT_EQ(model.conv[0].biases[0], -3.5f);
    // The file ends after the first block, yet that block's values stay in the model.
    EXPECT_FALSE(model.complete);
}

// Every cut through a file stops the reading at the field it falls in.
TEST(InkModel, EveryTruncationIsIncompleteAndKeepsWhatWasRead)
{
    const std::vector<std::uint8_t> whole = fixtures::modelFile(Shape{}, 3);
    // Each length is tried through the header and the start of the first block, then every 97th to
    // keep the run short. The loop stops before the full length, so each file it parses is cut.
    for (std::size_t length = 0; length < whole.size(); length += length < 64 ? 1 : 97) {
        SCOPED_TRACE(length);
        const InkModel model = parse({whole.begin(), whole.begin() + std::ptrdiff_t(length)});
        EXPECT_FALSE(model.complete);
        EXPECT_FALSE(model.networkSound());
        EXPECT_EQ(model.hasMagic, length >= 4);
        // Magic, version, class count and label length take 16 bytes, and the three letters of
        // "abc" bring the header to 19.
        EXPECT_EQ(model.hasLabels, length >= 19);
    }
    // Bytes after the last block are ignored.
    std::vector<std::uint8_t> longer = whole;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    EXPECT_TRUE(parse(longer).networkSound());
}

TEST(InkModel, HeaderFaultsStopBeforeTheLabels)
{
    // hasMagic separates the two kinds of fault: the first two rows fail on the magic itself, the
    // others on a field behind it.
    struct Case {
        const char *name;
        std::function<void(ModelWriter &)> write;
        bool hasMagic;
    } cases[] = {
        {"three bytes", [](ModelWriter &w) { w.text("VLC"); }, false},
        {"other magic", [](ModelWriter &w) { w.text("VLCM").u32(1).i32(1).u32(1).text("a"); }, false},
        {"version 2", [](ModelWriter &w) { w.header(1, "a", 2); }, true},
        {"version 0", [](ModelWriter &w) { w.header(1, "a", 0); }, true},
        {"label one byte past the end", [](ModelWriter &w) { w.text("VLCN").u32(1).i32(2).u32(3).text("ab"); }, true},
        {"label length near 2^32", [](ModelWriter &w) { w.text("VLCN").u32(1).i32(2).u32(0xFFFFFFFFu).text("ab"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelWriter writer;
        c.write(writer);
        const InkModel model = parse(writer.bytes);
        EXPECT_EQ(model.hasMagic, c.hasMagic);
        EXPECT_FALSE(model.hasLabels);
        // A label text that does not fit must leave nothing behind, not even the two bytes that
        // were there.
        EXPECT_TRUE(model.labelBytes.empty());
        EXPECT_FALSE(model.complete);
    }
}

// Counts whose products are negative or do not fit the file never allocate
// or read past the end.
TEST(InkModel, NegativeAndHugeCountsDoNotFit)
{
    // The last pair multiplies to 2^32, which would be 0 in 32-bit arithmetic and look like an
    // empty block. In 64 bits it asks for 9 * 2^32 weights and is refused. The pair before it
    // gives a positive product from two negative counts.
    const std::pair<std::int32_t, std::int32_t> counts[] = {
        {-1, 1}, {1, -1}, {-1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}, {-0x7FFFFFFF - 1, -1}, {0x10000000, 16}};
    for (const auto &[in, out] : counts) {
        SCOPED_TRACE(std::to_string(in) + " x " + std::to_string(out));
        ModelWriter writer;
        // Three reals follow the counts, so only 12 bytes are left for weights and biases.
        writer.header(1, "a").i32(in).i32(out).real(1).real(2).real(3);
        const InkModel model = parse(writer.bytes);
        EXPECT_TRUE(model.hasLabels);
        EXPECT_FALSE(model.complete);
    }
}

// Each layer shape that could make the forward pass leave its buffers or
// read a layer with the wrong layout, one step past each limit; the limits
// themselves are sound.
TEST(InkModel, NetworkSoundOnlyWhenLayersChainAndFitTheBuffers)
{
    // Each row changes the default shape in one respect. In "no hidden values" the two dense
    // layers still chain, 0 to 0, so only the test for a positive output count can refuse it.
    struct Case {
        const char *name;
        std::function<void(Shape &)> change;
        bool sound;
    } cases[] = {
        {"defaults", [](Shape &) {}, true},
        {"channel limits", [](Shape &s) { s = fixtures::shapeWithChannels(64, 64, 256, 256, 1, "a"); }, true},
        {"conv1 65 outputs", [](Shape &s) { s = fixtures::shapeWithChannels(65, 4, 4, 4, 2, "ab"); }, false},
        {"conv2 65 outputs", [](Shape &s) { s = fixtures::shapeWithChannels(4, 65, 4, 4, 2, "ab"); }, false},
        {"conv3 257 outputs", [](Shape &s) { s = fixtures::shapeWithChannels(4, 4, 257, 4, 2, "ab"); }, false},
        {"conv4 257 outputs", [](Shape &s) { s = fixtures::shapeWithChannels(4, 4, 4, 257, 2, "ab"); }, false},
        {"conv1 two inputs", [](Shape &s) { s.conv[0][0] = 2; }, false},
        {"conv2 inputs differ", [](Shape &s) { s.conv[1][0] = 5; }, false},
        {"conv3 inputs differ", [](Shape &s) { s.conv[2][0] = 3; }, false},
        {"conv4 inputs differ", [](Shape &s) { s.conv[3][0] = 9; }, false},
        {"dense1 inputs not 49 x conv4", [](Shape &s) { s.dense[0][0] = 49 * 8 + 1; }, false},
        {"dense2 inputs differ", [](Shape &s) { s.dense[1][0] = 15; }, false},
        {"dense2 outputs not classCount", [](Shape &s) { s.dense[1][1] = 4; }, false},
        {"no classes", [](Shape &s) { s.dense[1][1] = 0; s.classCount = 0; s.labels = ""; }, false},
        {"no hidden values", [](Shape &s) { s.dense[0][1] = 0; s.dense[1][0] = 0; }, false},
        {"conv1 no outputs", [](Shape &s) { s = fixtures::shapeWithChannels(0, 4, 4, 4, 2, "ab"); }, false},
        {"conv4 no outputs", [](Shape &s) { s = fixtures::shapeWithChannels(4, 4, 4, 0, 2, "ab"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape;
        c.change(shape);
        const InkModel model = parse(fixtures::modelFile(shape));
        // The writer fills blocks to match the changed counts, so the file reads to its end and
        // the verdict rests on networkSound().
        ASSERT_TRUE(model.complete);
        EXPECT_EQ(model.networkSound(), c.sound);
    }
}

}  // namespace
}  // namespace ink
