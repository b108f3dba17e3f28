/*
 * Drives a separate printing program through QProcess, one process per search, details request or
 * print job, and turns the JSON lines it prints into signals. A print either sends the PDF as it
 * is or first has a worker thread make raster or JPEG files, which then go through the same
 * sending path. The current process of each kind sits in a QPointer member, and an ending process
 * that no longer matches its member is deleted without a report. Those pointers and preparing_
 * also decide what the busy and searching properties read, so they change before the matching
 * signal goes out.
 */
#include "shell/tools/printer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>

#include "shell/tools/printer_pages.h"
#include "shell/tools/printer_plan.h"
#include "shell/tools/printer_preparation.h"
#include "shell/tools/printer_saved.h"
#include "shell/tools/text_pdf.h"

namespace {

// Applies to each process in turn: with a search, a details request and a job all running, the
// destructor can block for up to 1500 ms on them.
constexpr int shutdownWaitMs = 500;

// A line that isn't a JSON object gives an empty object, so stray output simply lacks the keys the
// callers look for.
QJsonObject parseObject(const QByteArray &line) { return QJsonDocument::fromJson(line).object(); }

// Hands each complete line of the process's output to onLine; an unfinished
// last line waits in buffer for the rest.
template <typename OnLine>
void takeLines(QProcess *process, QByteArray &buffer, OnLine onLine)
{
    buffer.append(process->readAllStandardOutput());
    qsizetype end;
    // One read may bring several lines or half of one. With `{"a":1}\n{"b"` in the buffer, the
    // first object is handed over and `{"b"` stays until a later read completes it.
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        onLine(line);
    }
}

bool isIpv6Literal(const QString &text)
{
    in6_addr address;
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

// Disconnects before killing, so that the end of the process can't call back into an owner that is
// being destroyed.
void endProcess(QProcess *process, QObject *owner)
{
    if (!process)
        return;
    process->disconnect(owner);
    process->kill();
    process->waitForFinished(shutdownWaitMs);
}

}  // namespace

Printer::Printer(const QString &program, const QString &folder, QObject *parent)
    : Printer(program, folder, std::make_shared<PdfPrinterPages>(), parent)
{
}

Printer::Printer(const QString &program, const QString &folder, std::shared_ptr<PrinterPages> pages, QObject *parent)
    : QObject(parent), program_(program), folder_(folder), pages_(std::move(pages))
{
    // Makes folder_ too, as mkpath creates missing parents.
    QDir().mkpath(jobFolder());
}

Printer::~Printer()
{
    // A preparation gives up at its next page; its queued completion goes
    // with this object's pending events.
    if (preparation_) {
        stopPreparation_->store(true);
        // The thread is a child of this object and posts its result to it, so it has to be over
        // before the destructor goes on. Destroying a QThread that still runs aborts the program.
        preparation_->wait();
    }
    endProcess(discoveryProcess_, this);
    endProcess(detailsProcess_, this);
    endProcess(jobProcess_, this);
}

QString Printer::savedPath() const { return folder_ + QStringLiteral("/printers.json"); }

QString Printer::jobFolder() const { return folder_ + QStringLiteral("/job"); }

// --- Discovery and details ---------------------------------------------

void Printer::discover()
{
    // A search already under way is left to go on; a second call starts nothing and emits nothing.
    if (discoveryProcess_)
        return;
    auto *process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    discoveryProcess_ = process;
    emit searchingChanged();
    // Held by the connection's lambda, so the unfinished line lives as long as this process's
    // connection and is never mixed with another search's output.
    auto buffer = std::make_shared<QByteArray>();
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process, buffer] { discoveryOutput(process, *buffer); });
    connect(process, &QProcess::finished, this, [this, process] { discoveryEnded(process); });
    // QProcess emits no finished() for a program that never started, so that one error has to end
    // the search here. After a crash finished() does come, and handling it here as well would end
    // the search twice.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            discoveryEnded(process);
    });
    process->start(program_, {QStringLiteral("discover")}, QIODevice::ReadOnly);
}

void Printer::discoveryOutput(QProcess *process, QByteArray &buffer)
{
    takeLines(process, buffer, [this](const QByteArray &line) {
        const QJsonObject object = parseObject(line);
        // Lines without a uri are passed over, as there would be nothing to address the printer
        // by.
        if (object.contains(QStringLiteral("uri")))
            emit found(object.toVariantMap());
    });
}

void Printer::discoveryEnded(QProcess *process)
{
    process->deleteLater();
    if (process != discoveryProcess_)
        return;
    discoveryProcess_.clear();
    emit searchingChanged();
}

void Printer::info(const QString &uri)
{
    // Only the latest request is answered.
    if (detailsProcess_) {
        // Once disconnected, the old process no longer reaches detailsEnded, which would have
        // deleted it, so its deletion is scheduled here.
        detailsProcess_->disconnect(this);
        detailsProcess_->kill();
        detailsProcess_->deleteLater();
    }
    auto *process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    detailsProcess_ = process;
    connect(process, &QProcess::finished, this, [this, process] { detailsEnded(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            detailsFailedToStart(process);
    });
    process->start(program_, {QStringLiteral("info"), uri}, QIODevice::ReadOnly);
}

void Printer::detailsEnded(QProcess *process)
{
    process->deleteLater();
    if (process != detailsProcess_)
        return;
    detailsProcess_.clear();

    // The output is read in one go at the end and searched from the back: the last line holding a
    // non-empty JSON object is the answer, and anything printed before it is ignored. The exit
    // code plays no part; an "error" key makes it a failure.
    const QList<QByteArray> lines = process->readAllStandardOutput().trimmed().split('\n');
    QJsonObject answer;
    for (auto line = lines.crbegin(); line != lines.crend() && answer.isEmpty(); ++line)
        answer = parseObject(*line);
    if (answer.contains(QStringLiteral("error")))
        emit infoFailed(answer.value(QStringLiteral("error")).toString());
    else if (answer.isEmpty())
        emit infoFailed(tr("The printer didn't answer."));
    else
        emit infoReady(answer.toVariantMap());
}

// The counterpart of detailsEnded for a program that never ran, where finished() doesn't come and
// there is no output to read.
void Printer::detailsFailedToStart(QProcess *process)
{
    if (process != detailsProcess_)
        return;
    detailsProcess_.clear();
    process->deleteLater();
    emit infoFailed(tr("Printing isn't installed (%1).").arg(program_));
}

QString Printer::addressFor(const QString &typed) const
{
    QString t = typed.trimmed();
    if (t.contains(QLatin1String("://")))
        return t;
    if (t.isEmpty())
        return QString();
    // An IPv6 address holds colons of its own: it is bracketed before the
    // port goes on.
    if (isIpv6Literal(t))
        t = QLatin1Char('[') + t + QLatin1Char(']');
    // A closing bracket at the end means no port follows the IPv6 address: "[::1]" gets one,
    // "[::1]:8631" doesn't.
    if (!t.contains(QLatin1Char(':')) || (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))))
        t += QLatin1String(":631");
    return QStringLiteral("ipp://%1/ipp/print").arg(t);
}

// --- Saved printers ----------------------------------------------------

QVariantList Printer::saved() { return savedprinters::read(savedPath()); }

// The list is read from the file afresh, changed and written back; no copy is kept in memory that
// could fall out of step with it.
void Printer::remember(const QVariantMap &printer)
{
    savedprinters::write(savedPath(), savedprinters::remembered(saved(), printer));
}

void Printer::forget(const QString &uri) { savedprinters::write(savedPath(), savedprinters::forgotten(saved(), uri)); }

int Printer::pageCount(const QString &pdf) { return pages_->countPages(pdf); }

// Each call uses the same file, so the path it returns stands for the latest text only. An empty
// string means the PDF couldn't be written.
QString Printer::textToPdf(const QString &title, const QString &header, const QString &body, bool rich)
{
    QDir().mkpath(jobFolder());
    const QString path = jobFolder() + QStringLiteral("/text.pdf");
    return writeTextPdf(path, title, header, body, rich) ? path : QString();
}

// --- Printing ----------------------------------------------------------

void Printer::print(const QVariantMap &opts)
{
    using printplan::Route;
    // A call made while busy is dropped without a finished() signal, so callers should look at
    // busy first.
    if (busy())
        return;
    const QVariantMap details = opts.value(QStringLiteral("info")).toMap();
    const QStringList formats = details.value(QStringLiteral("formats")).toStringList();
    const QString path = opts.value(QStringLiteral("path")).toString();

    // The count is needed before the route is chosen, because the requested range is fitted to it.
    // A count below 1 is reported as a document that can't be opened.
    const int n = pages_->countPages(path);
    if (n < 1) {
        emit finished(false, tr("The document couldn't be opened."));
        return;
    }
    const printplan::PageRange range = printplan::clampPages(opts, n);
    const Route route =
        printplan::chooseRoute(formats, details.value(QStringLiteral("pageRanges")).toBool(), range.partial);
    // The two PDF routes hand over the original file and need no preparation. The two refusals
    // finish before the object ever turns busy. Only the raster and JPEG routes go on below the
    // switch.
    switch (route) {
    case Route::Pdf: sendJob(opts, path, QStringLiteral("application/pdf"), QString()); return;
    case Route::PdfRange: sendJob(opts, path, QStringLiteral("application/pdf"), printplan::rangeText(range)); return;
    case Route::NoRange:
        emit finished(false, tr("This printer can't print a page range. Print the whole document instead."));
        return;
    case Route::NoFormat:
        emit finished(false, tr("This printer needs a driver Vellora doesn't have (it takes none of PDF, PWG raster or JPEG)."));
        return;
    case Route::PwgRaster:
    case Route::Jpeg: break;
    }

    // The paper chosen for this job comes first, and the printer's own default stands in when none
    // was given.
    QString media = opts.value(QStringLiteral("media")).toString();
    if (media.isEmpty())
        media = details.value(QStringLiteral("mediaDefault")).toString();
    const QSizeF inches = printplan::mediaSizeInches(media);
    const int dpi = printplan::chooseResolution(route, details.value(QStringLiteral("pwgResolutions")).toList());
    const QSize pixels = printplan::pixelSize(inches, dpi);
    // Checked before a thread is started or a page is drawn. A4 at 300 dpi, for example, is 2480
    // by 3508 pixels for every page.
    if (!printplan::fitsInMemory(pixels)) {
        emit finished(false, tr("This paper size is too large to print from the tablet."));
        return;
    }

    // Everything the worker needs is copied into the task, so it never has to read this object's
    // members from its own thread.
    PreparationTask task;
    task.kind = route == Route::Jpeg ? PreparationTask::Kind::Jpeg : PreparationTask::Kind::PwgRaster;
    task.rasterPath = jobFolder() + QStringLiteral("/doc.pwg");
    task.dataFolder = folder_;
    task.resolution = dpi;
    task.colour = printplan::chooseColour(route, opts.value(QStringLiteral("color")).toBool(),
                                          details.value(QStringLiteral("pwgTypes")).toStringList());
    task.media = media;
    task.widthInches = inches.width();
    task.heightInches = inches.height();
    task.from = range.from;
    task.to = range.to;
    task.sides = opts.value(QStringLiteral("sides")).toString();
    task.sheetBack = details.value(QStringLiteral("sheetBack")).toString();
    task.pdfPath = path;
    task.pixels = pixels;
    task.request = opts;

    // Keeps busy() true while no job process exists yet; preparationDone clears it.
    preparing_ = true;
    emit busyChanged();
    emit progress(tr("Preparing the pages…"));

    QDir job(jobFolder());
    job.mkpath(QStringLiteral("."));
    // Pages left by an earlier, longer job must not lie among the new ones. Only the prepared
    // files are removed: text.pdf is in the same folder and may be the very document being
    // printed.
    for (const QString &name : job.entryList({QStringLiteral("page-*.jpg")}, QDir::Files))
        job.remove(name);
    job.remove(QStringLiteral("doc.pwg"));

    startPreparation(task);
}

void Printer::startPreparation(const PreparationTask &task)
{
    // Every preparation gets a flag of its own. The thread holds shared copies of the flag and of
    // the page source, so both outlast any change to the members.
    stopPreparation_ = std::make_shared<std::atomic<bool>>(false);
    auto stop = stopPreparation_;
    auto pages = pages_;
    QThread *thread = QThread::create([this, task, stop, pages] {
        const PreparationResult result = preparePages(task, *pages, *stop);
        // A stopped preparation posts nothing, since the object that would receive the result is
        // being destroyed.
        if (result.stopped)
            return;
        const bool jpeg = task.kind == PreparationTask::Kind::Jpeg;
        QVariantMap request = task.request;
        // The job asks for colour exactly when colour pages were made.
        request.insert(QStringLiteral("color"), task.colour);
        // Queued so that preparationDone runs on this object's thread, where the processes and
        // signals belong.
        QMetaObject::invokeMethod(
            this, [this, result, request, jpeg] { preparationDone(result, request, jpeg); }, Qt::QueuedConnection);
    });
    thread->setParent(this);
    // The thread deletes itself once it is done. preparation_ is a QPointer and turns null with
    // it, which tells the destructor that there is nothing left to wait for.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    preparation_ = thread;
    thread->start();
}

void Printer::preparationDone(const PreparationResult &result, const QVariantMap &request, bool jpeg)
{
    preparing_ = false;
    emit busyChanged();
    if (!result.error.isEmpty()) {
        emit finished(false, result.error);
        return;
    }
    if (!jpeg) {
        sendJob(request, jobFolder() + QStringLiteral("/doc.pwg"), QStringLiteral("image/pwg-raster"), QString());
        return;
    }
    pageQueue_.clear();
    // Each JPEG is a job of its own, carrying the full request plus its file. Pages 2 to 3
    // therefore queue two jobs, which jobEnded sends one after the other.
    for (const QString &file : result.pageFiles) {
        QVariantMap page = request;
        page.insert(QStringLiteral("file"), file);
        pageQueue_.append(page);
    }
    sendNextPage();
}

void Printer::sendNextPage()
{
    // The page leaves the queue before it is sent, so the queue is empty when the last page's job
    // ends and jobEnded can report success.
    const QVariantMap page = pageQueue_.takeFirst().toMap();
    sendJob(page, page.value(QStringLiteral("file")).toString(), QStringLiteral("image/jpeg"), QString());
}

void Printer::sendJob(const QVariantMap &request, const QString &file, const QString &format, const QString &pages)
{
    auto *process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    // Set before start(), because the failure handler ignores any process that isn't the current
    // one.
    jobProcess_ = process;
    emit busyChanged();
    emit progress(tr("Sending to the printer…"));

    // Shared by the output and the end handlers: an error line read while the job runs is needed
    // again when the process finishes.
    struct Lines {
        QByteArray buffer;
        QString error;
    };
    auto lines = std::make_shared<Lines>();
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process, lines] {
        takeLines(process, lines->buffer,
                  [&](const QByteArray &line) { jobOutput(line, lines->error); });
    });
    connect(process, &QProcess::finished, this, [this, process, lines](int exitCode, QProcess::ExitStatus status) {
        // A crash is no success, whatever code it leaves.
        jobEnded(process, status == QProcess::CrashExit ? -1 : exitCode, lines->error);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            jobFailedToStart(process);
    });
    process->start(program_, {QStringLiteral("print")}, QIODevice::ReadWrite);
    // start() can report the failure before it returns. jobFailedToStart has then cleared
    // jobProcess_ and finished the job, so nothing may be written.
    if (process != jobProcess_)
        return;  // it could not be started
    process->write(printplan::requestBytes(request, file, format, pages));
    // The channel closes only after the pending bytes are written, and the program then sees the
    // end of its input.
    process->closeWriteChannel();
}

// An error line is only noted here, a later one replacing an earlier; jobEnded reports it once the
// process is over. States other than the two below, such as "done", bring no signal.
void Printer::jobOutput(const QByteArray &line, QString &error)
{
    const QJsonObject object = parseObject(line);
    const QString state = object.value(QStringLiteral("state")).toString();
    if (object.contains(QStringLiteral("error")))
        error = object.value(QStringLiteral("error")).toString();
    else if (state == QLatin1String("printing"))
        emit progress(tr("Printing…"));
    else if (state == QLatin1String("stopped"))
        emit progress(tr("The printer has paused the job. Check the printer."));
}

void Printer::jobEnded(QProcess *process, int exitCode, const QString &error)
{
    process->deleteLater();
    if (process != jobProcess_)
        return;
    jobProcess_.clear();
    // Either sign is enough: an error line with exit code 0 fails the job, and so does a silent
    // exit with another code.
    if (!error.isEmpty() || exitCode != 0) {
        fail(error.isEmpty() ? tr("Printing stopped unexpectedly.") : error);
        return;
    }
    // finished() waits for the last page, so a document sent as several JPEG jobs still reports
    // success once.
    if (!pageQueue_.isEmpty()) {
        sendNextPage();
        return;
    }
    emit busyChanged();
    emit finished(true, tr("Printed"));
}

void Printer::jobFailedToStart(QProcess *process)
{
    if (process != jobProcess_)
        return;
    jobProcess_.clear();
    process->deleteLater();
    fail(tr("Printing isn't installed (%1).").arg(program_));
}

// Drops the remaining pages, so one failed page ends the whole print. Callers clear jobProcess_
// first, so that busy() already reads false when busyChanged goes out.
void Printer::fail(const QString &text)
{
    pageQueue_.clear();
    emit busyChanged();
    emit finished(false, text);
}

void Printer::cancel()
{
    pageQueue_.clear();
    if (!jobProcess_)
        return;
    QProcess *process = jobProcess_;
    // Cleared before the kill, so jobEnded takes the process for an old one: it deletes it but
    // emits no finished() and sends no further page.
    jobProcess_.clear();
    process->kill();
    emit busyChanged();
}
