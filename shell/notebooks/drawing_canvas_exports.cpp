// Exports of the notebook for use elsewhere: the current page as PNG or SVG,
// any page as a grey-scale picture of bounded width, the whole notebook as a
// PDF. Exports never write over an earlier one, and a write that fails
// leaves no file behind.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>

#include "shell/notebooks/drawing_canvas.h"
#include "shell/notebooks/export_names.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/page_render.h"
#include "shell/notebooks/page_svg.h"

using namespace notebook;

namespace {

constexpr int kPdfDpi = 200;
constexpr int kDefaultPageImageWidth = 1200;

// The folder, created when missing, and a free name in it; empty when the
// folder cannot be made or no name is free.
QString freeExportPath(const QString &dest, const QString &base, const QString &ext)
{
    if (!QDir().mkpath(dest))
        return {};
    return uniqueExportPath(dest, base, ext);
}

QString failed(const QString &path)
{
    QFile::remove(path);
    return {};
}

}  // namespace

QString DrawingCanvas::exportName(bool pageSuffix) const
{
    const QString base = exportBaseName(title_);
    return pageSuffix && pageIds.size() > 1 ? base + QStringLiteral(" page %1").arg(page_ + 1) : base;
}

QString DrawingCanvas::exportPng(const QString &dest)
{
    commitSelection();
    const QString path = freeExportPath(dest, exportName(true), QStringLiteral("png"));
    if (path.isEmpty())
        return {};
    const QImage image = renderPage(current, true, QSize(-1, -1));
    if (image.isNull() || !image.save(path, "PNG"))
        return failed(path);
    return path;
}

bool DrawingCanvas::exportPageImage(int n, const QString &file)
{
    return exportPageImage(n, file, kDefaultPageImageWidth);
}

bool DrawingCanvas::exportPageImage(int n, const QString &file, int maxW)
{
    if (n < 0 || n >= pageIds.size())
        return false;
    QImage image;
    if (n == page_) {
        commitSelection();
        image = renderPage(current, true, QSize(-1, -1));
    } else {
        NotebookPage other;
        if (!loadPage(other, notebook_, pageIds.at(n)))
            return false;
        image = renderPage(other, true, QSize(-1, -1));
    }
    if (image.isNull())
        return false;
    if (maxW > 0 && image.width() > maxW)
        image = image.scaledToWidth(maxW, Qt::SmoothTransformation);
    QDir().mkpath(QFileInfo(file).absolutePath());
    return image.convertToFormat(QImage::Format_Grayscale8).save(file, "PNG");
}

QString DrawingCanvas::exportPdf(const QString &dest)
{
    save();
    const QString path = freeExportPath(dest, exportName(false), QStringLiteral("pdf"));
    if (path.isEmpty() || !hasPage())
        return {};
    QPdfWriter writer(path);
    writer.setTitle(title_);
    writer.setCreator(QStringLiteral("Vellora Notebook"));
    writer.setResolution(kPdfDpi);
    writer.setPageSize(QPageSize(QSizeF(current.size.width() * 25.4 / kPdfDpi, current.size.height() * 25.4 / kPdfDpi),
                                 QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return failed(path);
    for (int i = 0; i < pageIds.size(); ++i) {
        if (i > 0 && !writer.newPage()) {
            painter.end();
            return failed(path);
        }
        NotebookPage other;
        const NotebookPage *shown = &current;
        if (i != page_) {
            // A page that fails to load leaves its PDF page blank.
            if (!loadPage(other, notebook_, pageIds.at(i)))
                continue;
            shown = &other;
        }
        painter.drawImage(painter.viewport(), renderPage(*shown, true, QSize(-1, -1)));
    }
    if (!painter.end() || QFileInfo(path).size() == 0)
        return failed(path);
    return path;
}

QString DrawingCanvas::exportSvg(const QString &dest)
{
    commitSelection();
    const QString path = freeExportPath(dest, exportName(true), QStringLiteral("svg"));
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    const QByteArray svg = pageSvg(current);
    const bool written = file.write(svg) == svg.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return failed(path);
    return path;
}
