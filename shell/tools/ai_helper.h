#pragma once
// Front end of the AI helper program; starts nothing until asked.
#include <QObject>
#include <QString>

class AiHelper : public QObject {
    Q_OBJECT
public:
    AiHelper(const QString &program, const QString &folder) : program_(program), folder_(folder) {}
    QString program() const { return program_; }
    QString folder() const { return folder_; }

private:
    QString program_;
    QString folder_;
};
