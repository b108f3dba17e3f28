#pragma once
// The shell's front end of vesk-ai: one job at a time (ask, check, event,
// game) whose JSON lines become signals, plus the key, the service settings
// and the saved questions kept in the data folder.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "shell/tools/ai_history.h"

class QProcess;

class AiHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY keyChanged)
    Q_PROPERTY(QString keyHint READ keyHint NOTIFY keyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QVariantMap service READ service NOTIFY keyChanged)
public:
    // secretPath: where the key's sealing secret lives; empty for the
    // user's configuration folder.
    AiHelper(const QString &program, const QString &dataDir, QObject *parent = nullptr,
             const QString &secretPath = {});
    ~AiHelper() override;

    QString program() const { return program_; }
    QString folder() const { return folder_; }

    bool hasKey() const { return !key_.isEmpty(); }
    QString keyHint() const;
    bool busy() const { return !job_.isNull(); }
    QVariantMap service() const;

signals:
    void keyChanged();
    void busyChanged();
    void answered(QString question, QString answer);
    void partial(QString question, QString answer);
    void failed(QString code, QString error);
    void checked(bool ok, QString error);
    void eventRead(QVariantMap event);
    void gameReply(QString kind, QVariantMap result);

public slots:
    void setKey(const QString &key);
    void setService(const QString &base, const QString &model, const QString &reasoning);
    void check();
    void ask(const QString &imagePath, const QString &text);
    void cancel();
    void readEvent(const QString &imagePath, const QString &today);
    void game(const QString &kind, const QString &imagePath, const QString &text);
    QString questionImagePath() const;
    QVariantList history() const;
    void addHistory(const QString &question, const QString &answer, const QString &imagePath);
    void removeHistory(const QString &id);

private:
    void run(const QString &mode, const QJsonObject &request);
    void readOutput(QProcess *process, QByteArray &buffer);
    void finish(QProcess *process, const QString &mode, const QJsonObject &request, QByteArray &buffer, int code);
    void startFailed(QProcess *process, const QString &mode);
    void report(const QString &mode, const QString &text);

    QString program_;
    QString folder_;
    QString secretPath_;
    QString key_;
    QString base_;
    QString model_;
    QString reasoning_;
    QPointer<QProcess> job_;
    AiHistory history_;
};
