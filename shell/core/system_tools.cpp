// Tools, books, apps and error reports; not built yet, so each reports failure.
#include "shell/core/system.h"

namespace {
QVariantMap notAvailable()
{
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("This part of the system is not available yet.")}};
}
}  // namespace

QVariantList System::apps() { return {}; }
QVariantMap System::errorReport() { return notAvailable(); }
void System::openBook(const QString &path) { emit bookOpened(path, notAvailable()); }
void System::runTool(const QString &, const QStringList &, const QString &tag)
{
    emit toolFinished(tag, -1, QVariantMap{{QStringLiteral("error"), notAvailable().value("error")}});
}
