/*
 * Keeps one child process and passes requests to it as JSON lines, turning its answer lines into
 * signals. A request is stored under a new id, the process is started if none runs, and the line
 * is written; readReplies later matches answers to the stored ids. pending_ holds the order and
 * requests_ the contents, and an id leaves both before its finished signal goes out. When the
 * process ends, engineStopped sorts the pending ids into those to send again and those to fail.
 */
#include "shell/tools/mail_engine.h"

#include "shell/tools/engine_line.h"

#include <cstdio>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Commands that only read, or whose second run does no harm; only these are
// sent again to a restarted engine.
bool isRepeatable(const QStringList &args)
{
    static const QStringList names = {
        QStringLiteral("list"),     QStringLiteral("sync"),     QStringLiteral("read"),
        QStringLiteral("unread"),   QStringLiteral("search"),   QStringLiteral("prefetch"),
        QStringLiteral("accounts"), QStringLiteral("replies"),  QStringLiteral("seen"),
    };
    return !args.isEmpty() && names.contains(args.first());
}

constexpr qint64 restartWindowMs = 60000;
constexpr int restartsPerWindow = 3;
constexpr int closeWaitMs = 1500;

void log(const QString &text)
{
    std::fprintf(stderr, "[mail] %s\n", text.toLocal8Bit().constData());
}

}  // namespace

MailEngine::MailEngine(const QString &program, const QString &folder, QObject *parent)
    : QObject(parent), program_(program), folder_(folder), clock_([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

MailEngine::~MailEngine()
{
    if (!process_)
        return;
    // Disconnected first, so that the end of the process no longer calls into an object that is
    // being destroyed.
    process_->disconnect(this);
    // End of input asks the engine to leave by itself; it is killed if it has not done so after
    // 1500 ms, and the second wait collects it.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(closeWaitMs)) {
        process_->kill();
        process_->waitForFinished(closeWaitMs);
    }
}

bool MailEngine::available() const
{
    const QFileInfo info(program_);
    return info.isFile() && info.isExecutable();
}

int MailEngine::request(const QStringList &args, const QString &input)
{
    const int id = nextId_++;
    pending_.append(id);
    requests_.insert(id, PendingRequest{args, input, false});
    log(args.isEmpty() ? QString() : args.first());
    startEngine();
    // No wait for the start is needed: QProcess buffers what is written while the program is
    // starting.
    writeRequest(id);
    return id;
}

void MailEngine::cancel(int id)
{
    // The request stays pending after the cancel line; it ends when the engine sends its final
    // line or stops.
    if (!pending_.contains(id) || !process_)
        return;
    process_->write(QJsonDocument(QJsonObject{{QStringLiteral("cancel"), id}}).toJson(QJsonDocument::Compact) + '\n');
}

void MailEngine::startEngine()
{
    if (process_ && process_->state() != QProcess::NotRunning)
        return;
    if (process_) {
        process_->deleteLater();
        process_ = nullptr;
    }
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VESK_MAIL_DIR"), folder_);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &MailEngine::readReplies);
    connect(process, &QProcess::readyReadStandardError, this, &MailEngine::forwardErrors);
    // The process is captured so that engineStopped can tell the current engine from an earlier
    // one.
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus) { engineStopped(process, exitCode); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            startFailed(process);
    });
    // Half a line left by the previous engine must not be joined to the first line of the new one.
    buffer_.clear();
    process_ = process;
    process->start(program_, {QStringLiteral("serve")}, QIODevice::ReadWrite);
}

void MailEngine::writeRequest(int id)
{
    // If start() reported its failure at once, startFailed has already dropped the request, and
    // requests_[id] below would put an empty entry back.
    if (!process_)
        return;
    const PendingRequest &pending = requests_[id];
    QJsonObject line{{QStringLiteral("id"), id}, {QStringLiteral("args"), QJsonArray::fromStringList(pending.args)}};
    if (!pending.input.isEmpty())
        line.insert(QStringLiteral("input"), pending.input);
    process_->write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void MailEngine::readReplies()
{
    // Output may still arrive from a stopped engine that is not current any
    // more; its lines are for the same ids and are read the same way.
    auto *source = qobject_cast<QProcess *>(sender());
    if (!source)
        return;
    // A chunk can end in the middle of a line; the rest stays in buffer_ until its newline
    // arrives.
    buffer_.append(source->readAllStandardOutput());
    qsizetype newline;
    while ((newline = buffer_.indexOf('\n')) >= 0) {
        const QByteArray line = buffer_.left(newline).trimmed();
        buffer_.remove(0, newline + 1);
        if (line.isEmpty())
            continue;
        const EngineLine parsed = parseEngineLine(line);
        // Drops lines for unknown ids and for requests that have already finished or failed.
        if (!pending_.contains(parsed.id))
            continue;
        if (parsed.kind == EngineLine::Kind::Done) {
            // Removed before the signal, so a listener that asks for running() or makes a new
            // request finds this one gone.
            pending_.removeOne(parsed.id);
            requests_.remove(parsed.id);
            emit finished(parsed.id, parsed.ok);
        } else if (parsed.kind == EngineLine::Kind::Data) {
            emit reply(parsed.id, parsed.data);
        }
    }
}

void MailEngine::forwardErrors()
{
    auto *source = qobject_cast<QProcess *>(sender());
    if (!source)
        return;
    const QByteArray text = source->readAllStandardError().trimmed();
    if (!text.isEmpty())
        std::fprintf(stderr, "[mail] %s\n", text.constData());
}

void MailEngine::failAll(const QString &message)
{
    // Works on a copy with pending_ already empty, because a listener may make a new request
    // during the signals and that one must not fail with this batch.
    const QList<int> ids = pending_;
    pending_.clear();
    const QVariantMap failure{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
    for (const int id : ids) {
        requests_.remove(id);
        emit reply(id, failure);
        emit finished(id, false);
    }
}

void MailEngine::engineStopped(QProcess *finished, int exitCode)
{
    std::fprintf(stderr, "[mail] engine stopped (%d)\n", exitCode);
    if (finished != process_) {
        // A stale engine: the current one serves the pending requests.
        finished->deleteLater();
        return;
    }
    process_ = nullptr;
    // This runs inside a signal of the process, so the object may not be deleted directly.
    finished->deleteLater();

    const qint64 now = clock_();
    // The window opens with a stop, not with a start. A stop exactly 60000 ms later still belongs
    // to it; at 60001 ms a new one opens with a fresh count.
    if (now - windowStart_ > restartWindowMs) {
        restartCount_ = 0;
        windowStart_ = now;
    }
    QList<int> repeat;
    for (const int id : std::as_const(pending_)) {
        const PendingRequest &pending = requests_[id];
        if (!pending.repeated && isRepeatable(pending.args) && restartCount_ < restartsPerWindow)
            repeat.append(id);
    }
    const QString stopped = tr("The mail engine stopped. Try again.");
    // With nothing to repeat no engine is started and the count stays as it is; the next request
    // starts one.
    if (repeat.isEmpty()) {
        failAll(stopped);
        return;
    }
    ++restartCount_;
    std::fprintf(stderr, "[mail] restarting the engine, repeating %d action(s)\n", static_cast<int>(repeat.size()));
    // Taken out of pending_ so that failAll passes them by; their entries in requests_ stay and
    // supply the arguments and input for the second send.
    for (const int id : std::as_const(repeat))
        pending_.removeOne(id);
    failAll(stopped);
    for (const int id : std::as_const(repeat)) {
        pending_.append(id);
        requests_[id].repeated = true;
        // The first round starts the engine; later rounds find it starting or running and return
        // at once.
        startEngine();
        writeRequest(id);
    }
}

void MailEngine::startFailed(QProcess *failed)
{
    // QProcess does not emit finished after a failed start, so the process is cleaned up here
    // instead of in engineStopped.
    if (failed == process_) {
        process_ = nullptr;
        failed->deleteLater();
    }
    failAll(tr("The mail engine couldn't start"));
}
