/*
 * Connects QML with the ink code: variants become strokes on the way in, and float results become
 * lists of doubles on the way out. The constructor parses the model file and settles ready_, which
 * read and readMany test before they touch the network. savePicture needs no model, since it only
 * draws. All three convert through toStrokes, so they agree on which strokes count.
 */
#include "shell/tools/ink_reader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJSValue>

#include <cmath>
#include <span>
#include <thread>

#include "shell/tools/ink/ink_batch.h"
#include "shell/tools/ink/ink_network.h"

namespace {

// Qt would turn a text into a list of its characters; only real lists and
// arrays count.
QVariantList toList(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return toList(value.value<QJSValue>().toVariant());
    if (value.metaType() == QMetaType::fromType<QString>() || value.metaType() == QMetaType::fromType<QByteArray>())
        return {};
    return value.toList();
}

QVariantList toVariants(const std::vector<float> &values)
{
    QVariantList list;
    list.reserve(qsizetype(values.size()));
    for (float value : values)
        list.append(double(value));
    return list;
}

}  // namespace

InkReader::InkReader(const QString &modelPath, QObject *parent)
    : QObject(parent), hardwareThreads_(std::thread::hardware_concurrency())
{
    QFile file(modelPath);
    // Returning here leaves the reader not ready, with empty labels and id.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    model_ = ink::parseInkModel(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
    // The id is the first 12 hex digits of the hash over the whole file, and is set even when the
    // network turns out unusable.
    if (model_.hasMagic)
        modelId_ = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12));
    if (model_.hasLabels)
        labels_ = QString::fromUtf8(model_.labelBytes.data(), qsizetype(model_.labelBytes.size()));
    // QString counts UTF-16 units, so a character outside the BMP takes two classes.
    ready_ = model_.networkSound() && model_.classCount == labels_.size();
}

ink::Strokes InkReader::toStrokes(const QVariantList &strokes)
{
    ink::Strokes converted;
    converted.reserve(std::size_t(strokes.size()));
    for (const QVariant &stroke : strokes) {
        ink::Stroke numbers;
        // What does not convert becomes 0 instead of being skipped, which keeps the later x and y
        // values paired.
        for (const QVariant &number : toList(stroke))
            numbers.push_back(number.toFloat());
        converted.push_back(std::move(numbers));
    }
    return ink::usableStrokes(std::move(converted));
}

QVariantMap InkReader::read(const QVariantList &strokes) const
{
    ink::Reading reading;
    if (!ready_ || !ink::readStrokes(model_, toStrokes(strokes), reading))
        return {};
    return {{QStringLiteral("p"), toVariants(reading.probabilities)}, {QStringLiteral("e"), toVariants(reading.features)}};
}

QVariantList InkReader::readMany(const QVariantList &groups) const
{
    if (!ready_)
        return {};
    std::vector<ink::Strokes> converted;
    converted.reserve(std::size_t(groups.size()));
    // A group without usable strokes stays in the list as an empty entry, so results keep the
    // positions of their groups.
    for (const QVariant &group : groups)
        converted.push_back(toStrokes(toList(group)));
    QVariantList results;
    // The QVariant wrapper adds the list as one element; without it, append would splice the
    // numbers into results.
    for (const std::vector<float> &probabilities : ink::readGroups(model_, converted, hardwareThreads_))
        results.append(QVariant(toVariants(probabilities)));
    return results;
}

bool InkReader::savePicture(const QVariantList &strokes, const QString &path) const
{
    const ink::Raster raster = ink::rasterise(toStrokes(strokes));
    // QImage leaves its pixels uninitialised, so the loops must write all of them.
    QImage image(28, 28, QImage::Format_Grayscale8);
    for (int row = 0; row < 28; ++row) {
        uchar *line = image.scanLine(row);
        for (int column = 0; column < 28; ++column)
            line[column] = uchar(std::lround(raster[std::size_t(row) * 28 + std::size_t(column)] * 255.0f));
    }
    return image.save(path);
}
