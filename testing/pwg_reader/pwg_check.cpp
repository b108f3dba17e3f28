// pwg-check <png folder> <document>: the print command of the test printer.
// Reads the document strictly, writes its pages as page-1.png, page-2.png,
// ... for review with a line per page in pages.txt ("1 2480x3508 300dpi
// 595x842pt grey iso_a4_210x297mm") and exits 0; on any fault writes it to
// standard error and exits 1, which fails the job.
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
    QByteArray summary;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const pwgreader::Page &page = document.pages[i];
        if (!page.image.save(QStringLiteral("%1/page-%2.png").arg(folder).arg(i + 1)))
            return 1;
        summary += QStringLiteral("%1 %2x%3 %4dpi %5x%6pt %7 %8\n")
                       .arg(i + 1)
                       .arg(page.image.width())
                       .arg(page.image.height())
                       .arg(page.resolution)
                       .arg(page.pageWidthPoints)
                       .arg(page.pageHeightPoints)
                       .arg(page.colour ? QStringLiteral("colour") : QStringLiteral("grey"))
                       .arg(page.pageSizeName)
                       .toUtf8();
    }
    QFile list(folder + QStringLiteral("/pages.txt"));
    return list.open(QIODevice::WriteOnly) && list.write(summary) == summary.size() ? 0 : 1;
}
