#pragma once
// The shell's front end of vesk-ai: one job at a time (ask, check, event,
// game) whose JSON lines become signals, plus the key, the service settings
// and the saved questions kept in the data folder.
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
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
    void inkRead(QStringList candidates, QString code, QString error, QString tag);

public slots:
    void setKey(const QString &key);
    void setService(const QString &base, const QString &model, const QString &reasoning);
    void check();
    void ask(const QString &imagePath, const QString &text);
    void cancel();
    // Readings run beside the job, one per tag; a new one replaces the
    // running reading of its tag.
    void readInk(const QVariantList &strokes, int width, int height, const QString &tag);
    void readInk(const QVariantList &strokes, int width, int height) { readInk(strokes, width, height, {}); }
    void readEvent(const QString &imagePath, const QString &today);
    void game(const QString &kind, const QString &imagePath, const QString &text);
    // The answer as a PDF page in dest; its path, or "" when nothing was written.
    QString exportPdf(const QString &question, const QString &answer, const QString &imagePath, const QString &dest);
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
    void finishInk(QProcess *process, const QString &tag, qint64 started, int code);
    void inkStartFailed(QProcess *process, const QString &tag);

    QString program_;
    QString folder_;
    QString secretPath_;
    QString key_;
    QString base_;
    QString model_;
    QString reasoning_;
    QPointer<QProcess> job_;
    QHash<QString, QPointer<QProcess>> inkJobs_;
    AiHistory history_;
};
