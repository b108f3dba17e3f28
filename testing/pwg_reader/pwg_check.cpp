// pwg-check <png folder> <document>: the print command of the test printer.
// Reads the document strictly, writes its pages as page-1.png, page-2.png,
// ... for review and exits 0; on any fault writes it to standard error and
// exits 1, which fails the job.
#include <QFile>

#include <cstdio>

#include "testing/pwg_reader/pwg_reader.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pwg-check <png folder> <document>\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pwg-check: can't open %s\n", argv[2]);
        return 1;
    }
    const pwgreader::Document document = pwgreader::read(file.readAll());
    if (!document.fault.isEmpty()) {
        std::fprintf(stderr, "pwg-check: %s\n", qPrintable(document.fault));
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (std::size_t i = 0; i < document.pages.size(); ++i)
        if (!document.pages[i].image.save(QStringLiteral("%1/page-%2.png").arg(folder).arg(i + 1)))
            return 1;
    return 0;
}
