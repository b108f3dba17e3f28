#pragma once
// Front end of the music and Bluetooth helper program; starts nothing until asked.
#include <QObject>
#include <QString>

class MusicEngine : public QObject {
    Q_OBJECT
public:
    MusicEngine(const QString &program, const QString &root) : program_(program), root_(root) {}
    QString program() const { return program_; }
    QString root() const { return root_; }

private:
    QString program_;
    QString root_;
};
