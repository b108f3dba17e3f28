#pragma once
// Front end of the printing program; starts nothing until asked.
#include <QObject>
#include <QString>

class Printer : public QObject {
    Q_OBJECT
public:
    Printer(const QString &program, const QString &folder) : program_(program), folder_(folder) {}
    QString program() const { return program_; }
    QString folder() const { return folder_; }

private:
    QString program_;
    QString folder_;
};
