#pragma once
// The shell's printing: finds printers and reads their details through the
// printing program, keeps the printers used before, and prints a PDF the
// way the printer takes it (the file itself, one PWG raster document, or a
// JPEG file per page, the pages prepared on a thread of its own), following
// each job to its end. Everything but the page preparation runs on the GUI
// thread.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QProcess;
class QThread;
class PrinterPages;
struct PreparationResult;
struct PreparationTask;

class Printer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
public:
    Printer(const QString &program, const QString &folder, QObject *parent = nullptr);
    // For the tests: pages from somewhere other than the PDF engine.
    Printer(const QString &program, const QString &folder, std::shared_ptr<PrinterPages> pages,
            QObject *parent = nullptr);
    ~Printer() override;

    QString program() const { return program_; }
    QString folder() const { return folder_; }

    bool busy() const { return !jobProcess_.isNull() || preparing_; }
    bool searching() const { return !discoveryProcess_.isNull(); }

    Q_INVOKABLE void discover();
    Q_INVOKABLE void info(const QString &uri);
    Q_INVOKABLE void print(const QVariantMap &opts);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE int pageCount(const QString &pdf);
    Q_INVOKABLE QVariantList saved();
    Q_INVOKABLE void remember(const QVariantMap &printer);
    Q_INVOKABLE void forget(const QString &uri);
    Q_INVOKABLE QString addressFor(const QString &typed) const;
    Q_INVOKABLE QString textToPdf(const QString &title, const QString &header, const QString &body, bool rich);

signals:
    void busyChanged();
    void searchingChanged();
    void found(const QVariantMap &printer);
    void infoReady(const QVariantMap &info);
    void infoFailed(const QString &error);
    void progress(const QString &text);
    void finished(bool ok, const QString &text);

private:
    QString savedPath() const;
    QString jobFolder() const;

    void discoveryOutput(QProcess *process, QByteArray &buffer);
    void discoveryEnded(QProcess *process);
    void detailsEnded(QProcess *process);
    void detailsFailedToStart(QProcess *process);

    void startPreparation(const PreparationTask &task);
    void preparationDone(const PreparationResult &result, const QVariantMap &request, bool jpeg);
    void sendJob(const QVariantMap &request, const QString &file, const QString &format, const QString &pages);
    void sendNextPage();
    void jobOutput(const QByteArray &line, QString &error);
    void jobEnded(QProcess *process, int exitCode, const QString &error);
    void jobFailedToStart(QProcess *process);
    void fail(const QString &text);

    QString program_;
    QString folder_;
    QPointer<QProcess> discoveryProcess_;
    QPointer<QProcess> detailsProcess_;
    QPointer<QProcess> jobProcess_;
    bool preparing_ = false;
    QVariantList pageQueue_;

    std::shared_ptr<PrinterPages> pages_;
    // The running preparation's thread and its request to stop early.
    QPointer<QThread> preparation_;
    std::shared_ptr<std::atomic<bool>> stopPreparation_;
};
