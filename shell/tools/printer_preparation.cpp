/*
 * Renders the chosen pages through a PrinterPages and writes each as it arrives, into one raster
 * document or one JPEG file per page. The render calls back with a page, and a false answer ends
 * it, either because stop is set or because the page couldn't be written. The outcome is settled
 * afterwards: a stop comes first, then the render's own error, then failed or absent pages.
 */
#include "shell/tools/printer_preparation.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include "shell/tools/jpeg_pages.h"
#include "shell/tools/printer_pages.h"
#include "shell/tools/pwg_raster.h"

namespace {

QString noRoom() { return QCoreApplication::translate("Printer", "No room to prepare the pages."); }

}  // namespace

PreparationResult preparePages(const PreparationTask &task, PrinterPages &pages, const std::atomic<bool> &stop)
{
    PreparationResult result;
    // A page that could not be written stops the render without an error of
    // its own; a job is then never sent from what was left.
    bool writeFailed = false;
    // Lets a render that reports success without handing over a page be told apart from a finished
    // one.
    int written = 0;
    auto keep = [&](bool ok) {
        writeFailed = writeFailed || !ok;
        written += ok ? 1 : 0;
        return ok;
    };

    if (task.kind == PreparationTask::Kind::PwgRaster) {
        QFile file(task.rasterPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            result.error = noRoom();
            return result;
        }
        // The sync word opens the document once, so it goes in before the writer adds the first
        // page.
        if (file.write(pwg::syncWord, 4) != 4) {
            result.error = noRoom();
            return result;
        }
        pwg::PwgPageWriter writer(file, task.resolution, task.to - task.from + 1, task.colour, task.media,
                                  task.sheetBack, task.sides, task.widthInches, task.heightInches);
        // The task counts pages from 1 and the render from 0, so pages 2 to 3 go out as 1 to 2.
        result.error = pages.renderPages(task.pdfPath, task.from - 1, task.to - 1, task.pixels,
                                         [&](const QImage &page) {
                                             if (stop.load())
                                                 return false;
                                             return keep(writer.writePwgRaster(page));
                                         });
        // Buffered bytes may fail to reach the disk only here, so the result is taken before
        // closing.
        if (!file.flush())
            writeFailed = true;
        file.close();
    } else {
        JpegPageStep step(task.colour, task.dataFolder);
        result.error = pages.renderPages(task.pdfPath, task.from - 1, task.to - 1, task.pixels,
                                         [&](const QImage &page) {
                                             if (stop.load())
                                                 return false;
                                             return keep(step.writePage(page));
                                         });
        result.pageFiles = step.pages();
    }

    if (stop.load()) {
        result.stopped = true;
        return result;
    }
    // The render's own error is more precise and is kept when there is one.
    if (result.error.isEmpty() && (writeFailed || written == 0))
        result.error = noRoom();
    return result;
}
