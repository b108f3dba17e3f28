#pragma once
// Reads single hand-written characters on the tablet with the small
// convolutional network of models/chars.bin; the model is loaded once, in
// the constructor, and never changes.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "shell/tools/ink/ink_model.h"
#include "shell/tools/ink/ink_raster.h"

class InkReader : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready CONSTANT)
    Q_PROPERTY(QString labels READ labels CONSTANT)
    Q_PROPERTY(QString modelId READ modelId CONSTANT)
public:
    explicit InkReader(const QString &modelPath, QObject *parent = nullptr);

    bool ready() const { return ready_; }
    QString labels() const { return labels_; }
    QString modelId() const { return modelId_; }

    // {"p": probabilities, "e": dense layer 1's values}, or {} when the
    // model is not ready or no stroke is usable.
    Q_INVOKABLE QVariantMap read(const QVariantList &strokes) const;
    // One probability list per group; [] when the model is not ready.
    Q_INVOKABLE QVariantList readMany(const QVariantList &groups) const;
    // The 28 x 28 picture, white ink on black, in the format of the suffix.
    Q_INVOKABLE bool savePicture(const QVariantList &strokes, const QString &path) const;

    // The hardware-thread count readMany plans with; tests set it.
    void setHardwareThreads(unsigned count) { hardwareThreads_ = count; }

    // Strokes as QML hands them: lists of numbers, or JavaScript arrays.
    static ink::Strokes toStrokes(const QVariantList &strokes);

private:
    ink::InkModel model_;
    bool ready_ = false;
    QString labels_;
    QString modelId_;
    unsigned hardwareThreads_;
};
