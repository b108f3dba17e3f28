#pragma once
// Front end of a JSON-lines engine program (mail, calendar). Nothing is
// started until a request arrives; requests are not offered yet.
#include <QObject>
#include <QString>

class MailEngine : public QObject {
    Q_OBJECT
public:
    MailEngine(const QString &program, const QString &folder) : program_(program), folder_(folder) {}
    QString program() const { return program_; }
    QString folder() const { return folder_; }

private:
    QString program_;
    QString folder_;
};
