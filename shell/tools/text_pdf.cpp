/*
 * Joins header and body into one HTML string, lets a QTextDocument break it into pages and paints
 * them to the file through a QPdfWriter. A plain body is escaped and wrapped first, so both kinds
 * of body share the same layout path.
 */
#include "shell/tools/text_pdf.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

constexpr int writerResolution = 300;
constexpr double marginMillimetres = 18;
constexpr int fontPoints = 11;

}  // namespace

bool writeTextPdf(const QString &path, const QString &title, const QString &header, const QString &body, bool rich)
{
    // An old file must not pass for this call's.
    QFile::remove(path);
    {
        // The inner block destroys the writer, which completes the file, before the check at the
        // end.
        QPdfWriter writer(path);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Vellora"));
        writer.setResolution(writerResolution);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(marginMillimetres, marginMillimetres, marginMillimetres, marginMillimetres),
                              QPageLayout::Millimeter);

        QTextDocument document;
        // The writer's page margins already frame the text; a document margin would add to them.
        document.setDocumentMargin(0);
        document.setDefaultFont(QFont(QStringLiteral("Noto Sans"), fontPoints));
        // The header goes in as markup in both cases, so a literal & or < in it must arrive
        // escaped.
        const QString html = rich ? header + body
                                  : header + QStringLiteral("<p style='white-space: pre-wrap;'>") + body.toHtmlEscaped() +
                                        QStringLiteral("</p>");
        document.setHtml(html);
        // The layout area is the page inside the margins: 18 mm is about 51 points, so A4's 595 by
        // 842 leaves roughly 493 by 740. With a page size set, print() keeps this pagination
        // instead of adding its own margins and page numbers.
        document.setPageSize(writer.pageLayout().paintRect(QPageLayout::Point).size());
        document.print(&writer);
    }
    return QFileInfo::exists(path);
}
