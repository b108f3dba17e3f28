// How long a search of a full Documents folder takes once the PDFs' page
// texts are cached, and how long sorting a large folder listing takes.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

#include "shell/core/files/file_search.h"
#include "shell/core/files/natural_order.h"
#include "shell/core/files/page_text_cache.h"

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// 40 folders of 25 text files and 25 PDFs of 20 pages each; no file matches.
void searchCachedDocuments(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString docs = dir.path() + QStringLiteral("/Documents");
    const QString cache = dir.path() + QStringLiteral("/.search");
    const QByteArray text = QByteArray("Minutes of the meeting about the garden and the roof. ").repeated(40);
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 25; ++file) {
            const QString stem = docs + QStringLiteral("/folder %1/file %2").arg(folder).arg(file);
            writeFile(stem + QStringLiteral(".txt"), text);
            writeFile(stem + QStringLiteral(".pdf"), "%PDF");
        }
    }
    const QStringList pages(20, QString::fromLatin1(text));
    filesearch::setPageTextSource([&pages](const QString &, int) { return pages; });
    filesearch::findFiles({QStringLiteral("warm")}, docs, cache);  // fills the cache

    for (auto _ : state)
        benchmark::DoNotOptimize(filesearch::findFiles({QStringLiteral("invoice"), QStringLiteral("2024")}, docs, cache));
    filesearch::setPageTextSource({});
}
BENCHMARK(searchCachedDocuments)->Unit(benchmark::kMillisecond);

void sortNaturally(benchmark::State &state)
{
    QStringList names;
    for (int n = 0; n < 5000; ++n)
        names.append(QStringLiteral("Scan %1 page %2.png").arg((n * 7919) % 1000).arg(n % 37));
    for (auto _ : state) {
        QStringList sorted = names;
        std::stable_sort(sorted.begin(), sorted.end(), files::naturalLess);
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(sortNaturally)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
