#pragma once
// Front end of the screen-sharing server; starts nothing until asked.
#include <QObject>
#include <QString>

class ScreenShare : public QObject {
    Q_OBJECT
public:
    explicit ScreenShare(const QString &program) : program_(program) {}
    QString program() const { return program_; }

private:
    QString program_;
};
