/*
 * Keeps the key, service settings and answer history of one data folder, and runs a helper program
 * as a child process for each request. run() writes one JSON object to the child's input,
 * readOutput() passes on the partial answers that lead its output, and finish() turns the last
 * line into a result signal. Handwriting jobs take a parallel path through readInk() and
 * finishInk(). job_ holds the single current job and inkJobs_ one process per tag; a child that is
 * no longer recorded there may still end, but its result is dropped.
 */
#include "shell/tools/ai_helper.h"

#include <cstdio>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include "shell/tools/ai_key_file.h"
#include "shell/tools/answer_pdf.h"
#include "shell/tools/ink_request.h"

namespace {

QString keyFile(const QString &folder) { return folder + QStringLiteral("/key"); }
QString serviceFile(const QString &folder) { return folder + QStringLiteral("/service.json"); }

// Text that is no JSON object reads as an empty object.
QJsonObject objectOf(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

// Loads the state once; later changes go through the setters, which update memory and file
// together. A missing file leaves its values empty. The folder is created first, since the setters
// open files in it without creating it.
AiHelper::AiHelper(const QString &program, const QString &dataDir, QObject *parent, const QString &secretPath)
    : QObject(parent), program_(program), folder_(dataDir),
      secretPath_(secretPath.isEmpty() ? ai_key::defaultSecretPath() : secretPath),
      history_(dataDir + QStringLiteral("/history"))
{
    QDir().mkpath(folder_);
    QFile key(keyFile(folder_));
    // The trim serves a key file written by hand, which often ends with a line break. The service
    // values below are taken as they stand.
    if (key.open(QIODevice::ReadOnly))
        key_ = ai_key::unseal(key.readAll(), secretPath_).trimmed();
    QFile service(serviceFile(folder_));
    if (service.open(QIODevice::ReadOnly)) {
        const QJsonObject settings = objectOf(service.readAll());
        // toString() gives an empty string for a missing name or a value of another type, so one
        // bad entry doesn't affect the others.
        base_ = settings.value(QStringLiteral("base")).toString();
        model_ = settings.value(QStringLiteral("model")).toString();
        reasoning_ = settings.value(QStringLiteral("reasoning")).toString();
    }
}

AiHelper::~AiHelper()
{
    // The child processes end with this object and must report nothing.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly))
        process->disconnect(this);
}

QString AiHelper::keyHint() const
{
    if (key_.isEmpty())
        return {};
    // Showing four characters at each end of a short key would reveal nearly all of it: with nine,
    // only one would stay hidden. Four bullets are used for each length up to nine.
    if (key_.size() <= 9)
        return QString(4, QChar(0x2022));
    return key_.left(4) + QChar(0x2026) + key_.right(4);
}

QVariantMap AiHelper::service() const
{
    // setService() writes this same map to the file, so the names here must match those the
    // constructor reads.
    return {{QStringLiteral("base"), base_}, {QStringLiteral("model"), model_}, {QStringLiteral("reasoning"), reasoning_}};
}

void AiHelper::setKey(const QString &key)
{
    // simplified() trims the ends and turns each inner run of white space, line breaks included,
    // into one space; remove() then takes those spaces out. "ab\n  cd " becomes "ab cd" and then
    // "abcd".
    key_ = key.simplified().remove(QLatin1Char(' '));
    if (key_.isEmpty()) {
        QFile::remove(keyFile(folder_));
    } else {
        QFile file(keyFile(folder_));
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // Restricted before the first byte lands, also when the file existed.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, owner) && file.setPermissions(owner))
            file.write(ai_key::seal(key_, secretPath_));
    }
    emit keyChanged();
}

void AiHelper::setService(const QString &base, const QString &model, const QString &reasoning)
{
    base_ = base.trimmed();
    model_ = model.trimmed();
    reasoning_ = reasoning.trimmed();
    QFile file(serviceFile(folder_));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(QJsonObject::fromVariantMap(service())).toJson(QJsonDocument::Compact));
    // Service changes share the signal of the key, so a listener to keyChanged must expect either
    // to have changed.
    emit keyChanged();
}

// Every outcome of this mode arrives through checked(), also when the program can't start or stops
// without a reply; report() sees to that.
void AiHelper::check() { run(QStringLiteral("check"), {}); }

void AiHelper::ask(const QString &imagePath, const QString &text)
{
    run(QStringLiteral("ask"), {{QStringLiteral("image"), imagePath}, {QStringLiteral("text"), text}});
}

void AiHelper::readEvent(const QString &imagePath, const QString &today)
{
    run(QStringLiteral("event"), {{QStringLiteral("image"), imagePath}, {QStringLiteral("today"), today}});
}

void AiHelper::game(const QString &kind, const QString &imagePath, const QString &text)
{
    run(QStringLiteral("game"), {{QStringLiteral("game"), kind},
                                 {QStringLiteral("image"), imagePath},
                                 {QStringLiteral("text"), text}});
}

void AiHelper::cancel()
{
    if (job_.isNull())
        return;
    QProcess *process = job_;
    // Cleared before the kill, because the end of the process is reported later. finish() then
    // sees that the job is no longer current and only disposes of it.
    job_ = nullptr;
    process->kill();
    emit busyChanged();
}

// Only one such job runs at a time, so a new request replaces the old one. If one was running,
// busyChanged is emitted twice: once from cancel() and once for the new job.
void AiHelper::run(const QString &mode, const QJsonObject &request)
{
    cancel();
    auto *process = new QProcess(this);
    job_ = process;
    emit busyChanged();
    // The two handlers of this job share the buffer, which lives as long as their connections.
    // Having one for each job keeps late output of a cancelled process out of the next answer.
    auto buffer = std::make_shared<QByteArray>();
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process, buffer] { readOutput(process, *buffer); });
    connect(process, &QProcess::finished, this,
            [this, process, mode, request, buffer](int code) { finish(process, mode, request, *buffer, code); });
    // A program that never started sends no finished signal, so that case needs its own handler. A
    // crash raises an error too, but finished follows it, and handling both would report it twice.
    connect(process, &QProcess::errorOccurred, this, [this, process, mode](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            startFailed(process, mode);
    });
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // The handlers are connected before this call because a failure may be signalled from within
    // it. In that case startFailed() has already run; deleteLater() leaves the object valid for
    // the state check that follows.
    process->start(program_, {mode}, QIODevice::ReadWrite);
    if (process->state() == QProcess::NotRunning)
        return;
    // The command line carries only the mode. The key and the rest of the request travel through
    // the child's input.
    QJsonObject out = request;
    out.insert(QStringLiteral("key"), key_);
    out.insert(QStringLiteral("base"), base_);
    // A model named in the request wins over the configured one, and with neither the field is
    // left out. The base and reasoning fields are sent even when empty.
    if (!out.contains(QStringLiteral("model")) && !model_.isEmpty())
        out.insert(QStringLiteral("model"), model_);
    out.insert(QStringLiteral("reasoning"), reasoning_);
    process->write(QJsonDocument(out).toJson(QJsonDocument::Compact));
    // Closes the input once the pending data is written, so that the child sees the end of the
    // request.
    process->closeWriteChannel();
}

// Output arrives in chunks that needn't end at a line break. With one complete partial line
// followed by half of another, the first is emitted and removed, and the half waits in the buffer
// for the next chunk.
void AiHelper::readOutput(QProcess *process, QByteArray &buffer)
{
    buffer += process->readAllStandardOutput();
    // Partial lines count only while they lead: the first other line holds
    // everything behind it for the finish.
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
        const QJsonObject line = objectOf(buffer.left(end).trimmed());
        // Only the JSON value true counts; a 1 or "true" ends the partial lines. The line stays in
        // the buffer, since it may be the final reply.
        if (line.value(QStringLiteral("partial")) != QJsonValue(true))
            return;
        buffer.remove(0, end + 1);
        // Checked for every line, because a receiver of partial() may call cancel() while the loop
        // still runs. The remaining lines are then consumed without a signal.
        if (job_ == process)
            emit partial(line.value(QStringLiteral("question")).toString(),
                         line.value(QStringLiteral("answer")).toString());
    }
}

void AiHelper::finish(QProcess *process, const QString &mode, const QJsonObject &request, QByteArray &buffer,
                      int code)
{
    const QByteArray output = buffer + process->readAllStandardOutput();
    const QByteArray errors = process->readAllStandardError();
    // This runs inside a signal of the process itself, so the object must not be deleted directly.
    // It comes before the check below so that cancelled jobs are freed too.
    process->deleteLater();
    if (job_ != process)
        return;
    // Cleared before any signal goes out, so a receiver that starts the next request at once finds
    // no job to cancel.
    job_ = nullptr;
    emit busyChanged();
    // Only the last line is the reply; anything printed before it is ignored. Splitting empty
    // output still gives one empty element, so last() is valid here.
    const QJsonObject last = objectOf(output.trimmed().split('\n').last());
    const bool ok = last.value(QStringLiteral("ok")).toBool();
    // Empty covers no output, text that is no JSON object, and a bare {}. The last line of stderr
    // then serves as the message, or the exit code if stderr is silent too.
    if (last.isEmpty()) {
        const QString said = QString::fromUtf8(errors).trimmed().split(QLatin1Char('\n')).last();
        report(mode, said.isEmpty() ? tr("The AI helper stopped (%1).").arg(code) : said);
    } else if (mode == QLatin1String("check")) {
        emit checked(ok, last.value(QStringLiteral("error")).toString());
    } else if (ok && mode == QLatin1String("game")) {
        // The kind is taken from the request rather than the reply, so the receiver gets back
        // exactly what it passed to game().
        emit gameReply(request.value(QStringLiteral("game")).toString(),
                       last.value(QStringLiteral("result")).toObject().toVariantMap());
    } else if (ok && mode == QLatin1String("event")) {
        emit eventRead(last.value(QStringLiteral("event")).toObject().toVariantMap());
    } else if (ok) {
        // What is left with ok set is the ask mode, so a new mode needs its own branch above this
        // one.
        emit answered(last.value(QStringLiteral("question")).toString(),
                      last.value(QStringLiteral("answer")).toString());
    } else {
        emit failed(last.value(QStringLiteral("code")).toString(), last.value(QStringLiteral("error")).toString());
    }
}

// Does the clean-up that finish() would do, since finish() isn't called for a process that never
// started.
void AiHelper::startFailed(QProcess *process, const QString &mode)
{
    if (job_ != process)
        return;
    job_ = nullptr;
    process->deleteLater();
    emit busyChanged();
    report(mode, tr("The AI helper isn't installed (%1).").arg(program_));
}

// Sends a message made on this side through the signal that the caller of the mode waits for. Code
// "other" marks it as one without a code from the helper.
void AiHelper::report(const QString &mode, const QString &text)
{
    if (mode == QLatin1String("check"))
        emit checked(false, text);
    else
        emit failed(QStringLiteral("other"), text);
}

// Jobs with different tags run side by side, while a new one with the same tag replaces the old.
// They leave job_ alone, so they neither cancel a question nor change the busy state.
void AiHelper::readInk(const QVariantList &strokes, int width, int height, const QString &tag)
{
    // take() removes the entry before the kill, so finishInk() no longer finds the old process
    // under its tag and drops its result.
    if (const QPointer<QProcess> running = inkJobs_.take(tag))
        running->kill();
    const QJsonArray ink = ink_request::strokes(strokes);
    auto *process = new QProcess(this);
    inkJobs_.insert(tag, process);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    std::fprintf(stderr, "[vesk] ink: reading %d strokes online (%s)\n", int(ink.size()), tag.toLocal8Bit().constData());
    connect(process, &QProcess::finished, this,
            [this, process, tag, started](int code) { finishInk(process, tag, started, code); });
    connect(process, &QProcess::errorOccurred, this, [this, process, tag](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            inkStartFailed(process, tag);
    });
    process->start(program_, {QStringLiteral("ink")}, QIODevice::ReadWrite);
    if (process->state() == QProcess::NotRunning)
        return;
    // Unlike run(), this sends no key or service settings, only the strokes, the size of the
    // writing area and the language.
    const QJsonObject request{{QStringLiteral("ink"), ink},
                              {QStringLiteral("w"), width},
                              {QStringLiteral("h"), height},
                              {QStringLiteral("lang"), QStringLiteral("en")}};
    process->write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    process->closeWriteChannel();
}

void AiHelper::finishInk(QProcess *process, const QString &tag, qint64 started, int code)
{
    const QByteArray output = process->readAllStandardOutput();
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - started;
    // An unknown tag yields a null pointer, which never equals the process. The result is worked
    // out before the log line, so that dropped answers are logged as well, marked as such and cut
    // to 160 bytes.
    const bool wanted = inkJobs_.value(tag) == process;
    std::fprintf(stderr, "[vesk] ink: answer after %lld ms%s: %s\n", static_cast<long long>(elapsed),
                 wanted ? "" : " (no longer wanted)", output.left(160).trimmed().constData());
    process->deleteLater();
    if (!wanted)
        return;
    // Removed before the signal, so a receiver may call readInk() again with the same tag without
    // its old entry getting in the way.
    inkJobs_.remove(tag);
    const QJsonObject reply = objectOf(output.trimmed().split('\n').last());
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true)) {
        QStringList candidates;
        for (const QJsonValue &candidate : reply.value(QStringLiteral("candidates")).toArray())
            candidates.append(candidate.toString());
        // An empty code and message mean success, even if the list of candidates is empty. A
        // failure always has an empty list.
        emit inkRead(candidates, {}, {}, tag);
        return;
    }
    const QJsonValue codeValue = reply.value(QStringLiteral("code"));
    const QJsonValue error = reply.value(QStringLiteral("error"));
    // A child that dies without a reply leaves both values undefined, so the receiver gets "other"
    // and a message with the exit code. The tag goes along in each case to match the answer to its
    // request.
    emit inkRead({}, codeValue.isString() ? codeValue.toString() : QStringLiteral("other"),
                 error.isString() ? error.toString() : tr("The handwriting reader stopped (%1).").arg(code), tag);
}

// The tag may have been given to a newer job by now; only the process still recorded under it may
// report the failure and remove the entry.
void AiHelper::inkStartFailed(QProcess *process, const QString &tag)
{
    if (inkJobs_.value(tag) != process)
        return;
    inkJobs_.remove(tag);
    process->deleteLater();
    emit inkRead({}, QStringLiteral("other"), tr("The AI helper isn't installed (%1).").arg(program_), tag);
}

QString AiHelper::exportPdf(const QString &question, const QString &answer, const QString &imagePath,
                            const QString &dest)
{
    return answer_pdf::write(question, answer, imagePath, dest, base_);
}

QString AiHelper::questionImagePath() const { return folder_ + QStringLiteral("/question.png"); }

QVariantList AiHelper::history() const { return history_.entries(); }

void AiHelper::addHistory(const QString &question, const QString &answer, const QString &imagePath)
{
    history_.add(question, answer, imagePath);
}

void AiHelper::removeHistory(const QString &id) { history_.remove(id); }
