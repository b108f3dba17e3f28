#pragma once
// Handwriting reader. The recogniser is not built yet, so no model is ever
// loaded and `ready` is false.
#include <QObject>
#include <QString>

class InkReader : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready CONSTANT)
public:
    explicit InkReader(const QString &modelPath) : modelPath_(modelPath) {}
    bool ready() const { return false; }
    QString modelPath() const { return modelPath_; }

private:
    QString modelPath_;
};
