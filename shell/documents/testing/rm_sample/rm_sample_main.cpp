// vesk-rm-sample <store folder>: writes a sample of the stock document store.
// vesk-rm-sample --pages <folder>: writes one page file of each version.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

#include "common/atomic_file.h"
#include "shell/documents/testing/rm_sample/rm_sample_store.h"

// Exits with 2 on wrong usage, 1 when something couldn't be written and 0 on success, so a script
// can tell the cases apart.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // The size is tested before arguments[0] is read, so an empty list is never indexed.
    const bool pages = arguments.size() == 2 && arguments[0] == QLatin1String("--pages");
    if (!(arguments.size() == 1 || pages)) {
        std::fprintf(stderr, "usage: vesk-rm-sample <store folder> | --pages <folder>\n");
        return 2;
    }
    const QString folder = arguments.last();
    if (!pages) {
        QString error;
        if (!rmsample::writeSampleStore(folder, &error)) {
            std::fprintf(stderr, "vesk-rm-sample: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    // The result isn't looked at here: a folder that couldn't be made shows up as a failed write
    // of the first page below.
    QDir().mkpath(folder);
    for (const rmsample::NamedPage &page : rmsample::samplePages()) {
        const QString path = folder + QLatin1Char('/') + QString::fromStdString(page.name);
        // The length is passed along because page bytes can hold zeros, which would otherwise end
        // the text early.
        if (!files::writeFileAtomically(path, QByteArray(page.bytes.data(), qsizetype(page.bytes.size())))) {
            std::fprintf(stderr, "vesk-rm-sample: %s couldn't be written.\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
