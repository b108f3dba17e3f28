/*
 * Runs InkReader end to end: the fixture writes model files into a temporary folder, a reader
 * loads them, and its answers are compared with direct calls into the ink code or with values
 * worked out by hand. Most files come from the made-up networks of model_writer.h, some of them
 * cut short or inconsistent on purpose. The tests cover loading, conversion of QML and JavaScript
 * values, single and grouped reading, and saved pictures. Answers are compared exactly, because
 * widening a float to double loses nothing.
 */
#include "shell/tools/ink_reader.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJSEngine>

#include <cmath>
#include <functional>

#include "shell/tools/ink/ink_network.h"
#include "shell/tools/ink/testing/model_writer.h"
#include "testing/test_support.h"

namespace {

using ink::fixtures::ModelWriter;
using ink::fixtures::Shape;

class InkReaderTest : public testing::Test {
protected:
    // The file is closed when QFile goes out of scope, so the bytes are on disk before a reader
    // opens the returned path. A second call with the same name replaces the first file.
    QString write(const std::vector<std::uint8_t> &bytes, const char *name = "chars.bin")
    {
        const QString path = QString::fromStdString(dir.file(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        return path;
    }

    // Works the expected id out from the bytes in memory, independently of the reader: 12 hex
    // digits are the first 6 bytes of the SHA-1 hash.
    static QString idOf(const std::vector<std::uint8_t> &bytes)
    {
        const QByteArray data(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().left(12));
    }

    vesk::testing::TempDir dir;
};

// A complete file whose layers are the defaults but whose header says
// classCount and labels as given; dense layer 2 answers `outputs` classes.
std::vector<std::uint8_t> fileWithLabels(std::int32_t classCount, const std::string &labels, int outputs)
{
    Shape shape;
    shape.classCount = classCount;
    shape.labels = labels;
    shape.dense[1][1] = outputs;
    return ink::fixtures::modelFile(shape);
}

TEST_F(InkReaderTest, ModelFileCases)
{
    // The cases run from broken headers to broken layers, and show how far loading gets: a wrong
    // magic leaves no id, an unreadable header an id without labels, and a faulty network both but
    // not ready. Labels count in UTF-16 units: "a" and one character outside the BMP make 1 + 2 =
    // 3, so classCount 3 is accepted and 2 is not. A cut-off UTF-8 sequence of two bytes likewise
    // gives two replacement characters.
    struct Case {
        const char *name;
        std::function<std::vector<std::uint8_t>()> bytes;
        bool ready;
        QString labels;
        bool hasId;
    } cases[] = {
        {"three bytes", [] { return std::vector<std::uint8_t>{'V', 'L', 'C'}; }, false, {}, false},
        {"other magic", [] { auto b = fileWithLabels(3, "abc", 3); b[3] = 'M'; return b; }, false, {}, false},
        {"version 2", [] { return ModelWriter().header(3, "abc", 2).bytes; }, false, {}, true},
        {"label one byte too many", [] { return ModelWriter().text("VLCN").u32(1).i32(3).u32(4).text("abc").bytes; },
         false, {}, true},
        {"sound", [] { return fileWithLabels(3, "abc", 3); }, true, "abc", true},
        {"non-BMP label counted as one class", [] { return fileWithLabels(2, "a\xF0\x9F\x98\x80", 2); }, false,
         QString::fromUtf8("a\xF0\x9F\x98\x80"), true},
        {"non-BMP label counted as two units", [] { return fileWithLabels(3, "a\xF0\x9F\x98\x80", 3); }, true,
         QString::fromUtf8("a\xF0\x9F\x98\x80"), true},
        {"invalid UTF-8 replaced unit by unit", [] { return fileWithLabels(3, "\xE2\x82" "a", 3); }, true,
         QStringLiteral("\uFFFD\uFFFDa"), true},
        {"classCount differs from the labels", [] { return fileWithLabels(4, "abc", 4); }, false, "abc", true},
        {"classCount differs from dense layer 2", [] { return fileWithLabels(3, "abc", 2); }, false, "abc", true},
        {"last bias one real short", [] { auto b = fileWithLabels(3, "abc", 3); b.resize(b.size() - 4); return b; },
         false, "abc", true},
        {"stops inside the first layer", [] { return ModelWriter().header(3, "abc").i32(1).bytes; }, false, "abc", true},
        // Passes the four relations of the file format, yet its first layer
        // would overrun the work buffers.
        {"conv1 with 128 outputs", [] { return ink::fixtures::modelFile(ink::fixtures::shapeWithChannels(128, 4, 4, 4, 2, "ab")); },
         false, "ab", true},
        {"chain broken between conv2 and conv3",
         [] { Shape s; s.conv[2][0] = 64; return ink::fixtures::modelFile(s); }, false, "abc", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = c.bytes();
        const InkReader reader(write(bytes));
        EXPECT_EQ(reader.ready(), c.ready);
        EXPECT_EQ(reader.labels(), c.labels);
        EXPECT_EQ(reader.modelId(), c.hasId ? idOf(bytes) : QString());
        // An absent id must be empty, not the hash of whatever bytes were there.
        EXPECT_EQ(reader.modelId().size(), c.hasId ? 12 : 0);
    }
}

TEST_F(InkReaderTest, MissingFileIsNotReady)
{
    // Nothing has been written to this path, so the constructor returns before it parses anything.
    const InkReader reader(QString::fromStdString(dir.file("models/chars.bin")));
    EXPECT_FALSE(reader.ready());
    EXPECT_TRUE(reader.labels().isEmpty());
    EXPECT_TRUE(reader.modelId().isEmpty());
}

TEST_F(InkReaderTest, ExtraBytesAreIgnoredButCountInTheModelId)
{
    std::vector<std::uint8_t> bytes = fileWithLabels(3, "abc", 3);
    const InkReader plain(write(bytes, "plain.bin"));
    // The layers end before these three bytes, so the network and its answers stay the same while
    // the hash covers them.
    bytes.insert(bytes.end(), {9, 9, 9});
    const InkReader longer(write(bytes, "longer.bin"));
    EXPECT_TRUE(longer.ready());
    EXPECT_EQ(longer.modelId(), idOf(bytes));
    EXPECT_NE(longer.modelId(), plain.modelId());
    const QVariantList strokes{QVariantList{1, 2, 30, 40}};
    EXPECT_EQ(longer.read(strokes), plain.read(strokes));
}

TEST_F(InkReaderTest, ReadAnswersProbabilitiesAndFeatures)
{
    const std::vector<std::uint8_t> bytes = fileWithLabels(3, "abc", 3);
    const InkReader reader(write(bytes));
    // The second stroke has one number and is dropped, so the expected reading below is made from
    // the first stroke alone.
    const QVariantMap answer = reader.read({QVariantList{10, 10, 40, 60, 70, 10}, QVariantList{5}});
    const QVariantList p = answer.value("p").toList();
    const QVariantList e = answer.value("e").toList();
    ASSERT_EQ(p.size(), 3);
    // 16 is the output count of the first dense layer in the default Shape.
    ASSERT_EQ(e.size(), 16);

    ink::Reading expected;
    ASSERT_TRUE(ink::readStrokes(ink::parseInkModel(bytes), {{10, 10, 40, 60, 70, 10}}, expected));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].metaType(), QMetaType::fromType<double>());
        EXPECT_EQ(p[i].toDouble(), double(expected.probabilities[std::size_t(i)]));
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(e[i].toDouble(), double(expected.features[std::size_t(i)]));

    // No strokes and nothing but short strokes both give an empty map, not a map with empty lists.
    EXPECT_TRUE(reader.read({}).isEmpty());
    EXPECT_TRUE(reader.read({QVariantList{1}, QVariantList{}}).isEmpty());
}

// Numbers arrive as QML hands them: any variant, with 0 for what is not one.
TEST_F(InkReaderTest, StrokeNumbersAreConvertedFromAnyVariant)
{
    // "pen" and the empty variant become 0 and hold their places, and the ninth-place rule of
    // pairs drops the odd last 9. The one-number stroke disappears, and so does the text, which
    // must not be split into characters.
    const ink::Strokes strokes = InkReader::toStrokes(
        {QVariantList{QStringLiteral("12.5"), 3, QStringLiteral("pen"), QVariant(), 7.0, 8.0, 9}, QVariantList{1},
         QVariant(QStringLiteral("not a list"))});
    EXPECT_EQ(strokes, (ink::Strokes{{12.5f, 3, 0, 0, 7, 8}}));
}

TEST_F(InkReaderTest, JavaScriptArraysReadLikeLists)
{
    InkReader reader(write(fileWithLabels(3, "abc", 3)));
    reader.setHardwareThreads(4);
    QJSEngine engine;
    // The reader lives on the stack and has no parent, so the engine would otherwise take
    // ownership and might delete it. This has to come before newQObject.
    QJSEngine::setObjectOwnership(&reader, QJSEngine::CppOwnership);
    engine.globalObject().setProperty("inkReader", engine.newQObject(&reader));
    const QVariantMap answer = engine.evaluate("inkReader.read([[1, 2, 30, 40], [50, 60]])").toVariant().toMap();
    EXPECT_EQ(answer, reader.read({QVariantList{1, 2, 30, 40}, QVariantList{50, 60}}));
    EXPECT_EQ(answer.value("p").toList().size(), 3);

    const QVariantList many = engine.evaluate("inkReader.readMany([[[1, 2, 30, 40], [50, 60]], [[7]]])").toVariant().toList();
    ASSERT_EQ(many.size(), 2);
    EXPECT_EQ(many[0].toList(), answer.value("p").toList());
    // A group without a usable stroke gets one zero per class, here three, so it still holds its
    // place in the answer.
    EXPECT_EQ(many[1].toList(), (QVariantList{0.0, 0.0, 0.0}));
}

TEST_F(InkReaderTest, ReadManyAnswersWhatReadAnswersGroupByGroup)
{
    InkReader reader(write(ink::fixtures::modelFile(ink::fixtures::shapeWithChannels(3, 5, 6, 7, 10, "abcd"))));
    ASSERT_TRUE(reader.ready());
    QVariantList groups;
    // Group 4 has a single number and is unusable, which puts a gap in the middle of the batch.
    // The QVariant wrappers keep each group one element, where a bare list would be spliced into
    // groups.
    for (int g = 0; g < 9; ++g) {
        if (g == 4)
            groups.append(QVariant(QVariantList{QVariantList{1}}));
        else
            groups.append(QVariant(QVariantList{QVariantList{g, 0, 10, 3 * g, 20, g * g}, QVariantList{0, 5}}));
    }
    // The thread count may change how the work is shared out but not the numbers. 0 is included
    // because hardware_concurrency returns it when the count is unknown.
    for (unsigned hardware : {0u, 1u, 2u, 8u}) {
        SCOPED_TRACE(hardware);
        reader.setHardwareThreads(hardware);
        const QVariantList many = reader.readMany(groups);
        ASSERT_EQ(many.size(), groups.size());
        for (int g = 0; g < groups.size(); ++g) {
            // read answers an empty map for this group while readMany answers zeros, so the two
            // cannot be compared directly.
            if (g == 4)
                EXPECT_EQ(many[g].toList(), (QVariantList{0.0, 0.0, 0.0, 0.0}));
            else
                EXPECT_EQ(many[g].toList(), reader.read(groups[g].toList()).value("p").toList()) << "group " << g;
        }
    }
    EXPECT_TRUE(reader.readMany({}).isEmpty());
}

TEST_F(InkReaderTest, WithoutAModelReadingAnswersNothingButPicturesAreSaved)
{
    // Version 2 is refused, so this reader has an id but is not ready.
    const InkReader reader(write(ModelWriter().header(3, "abc", 2).bytes));
    const QVariantList strokes{QVariantList{0, 0}};
    EXPECT_TRUE(reader.read(strokes).isEmpty());
    EXPECT_TRUE(reader.readMany({QVariant(strokes)}).isEmpty());
    const QString picture = QString::fromStdString(dir.file("dot.png"));
    ASSERT_TRUE(reader.savePicture(strokes, picture));
    // The dot's centre pixels hold 0.9286, and 0.9286 * 255 = 236.8 rounds to 237.
    EXPECT_EQ(QImage(picture).pixelColor(13, 13).red(), 237);
}

TEST_F(InkReaderTest, SavedPicturesAreTheRasterInGrey)
{
    // The file does not exist, so every picture here is drawn without a model.
    const InkReader reader(QString::fromStdString(dir.file("none.bin")));
    struct Case {
        const char *name;
        QVariantList strokes;
        int centre;  // pixel (13, 13)
        // One row above the centre pair the distance is larger. For the dot it is 1.5811, giving
        // 0.3459 * 255 = 88.2, stored as 88; for the line it is 1.5, giving 0.4 * 255 = 102.
        int row12;   // pixel (row 12, column 13)
    } cases[] = {
        {"dot", {QVariantList{4, 4}}, int(std::lround((2.1 - 0.5 * std::sqrt(2.0)) / 1.5 * 255)), 88},
        {"horizontal line", {QVariantList{0, 9, 100, 9}}, 255, 102},
        {"nothing usable", {QVariantList{4}}, 0, 0},
        {"no strokes", {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both formats store grey values without loss, so exact comparison holds. Each case
        // overwrites the pictures of the one before.
        for (const char *suffix : {".png", ".bmp"}) {
            const QString path = QString::fromStdString(dir.file(std::string("picture") + suffix));
            ASSERT_TRUE(reader.savePicture(c.strokes, path));
            const QImage image(path);
            ASSERT_EQ(image.size(), QSize(28, 28));
            EXPECT_TRUE(image.isGrayscale());
            EXPECT_EQ(qGray(image.pixel(13, 13)), c.centre);
            // pixel takes x before y, so this is column 13 of row 12.
            EXPECT_EQ(qGray(image.pixel(13, 12)), c.row12);
            EXPECT_EQ(qGray(image.pixel(0, 0)), 0);
        }
    }
    // Saving reports failure by its result: first the folder is missing, then the suffix names no
    // image format.
    EXPECT_FALSE(reader.savePicture({QVariantList{4, 4}}, QString::fromStdString(dir.file("missing/folder/p.png"))));
    EXPECT_FALSE(reader.savePicture({QVariantList{4, 4}}, QString::fromStdString(dir.file("picture.unknown"))));
}

}  // namespace
