#pragma once
// Compiles interface pages ahead of their first opening; only the engine's
// type cache keeps the result.
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace warmpages {

// Returns the number of pages that compiled; prints a line per failing page
// and one summary line.
int warm(QQmlEngine &engine, const QStringList &names, const QString &qmlDir);

}  // namespace warmpages
