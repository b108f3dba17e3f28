// The notebook page file reader: any bytes either are refused as a damaged
// page or read into a page that writes back to a file which reads back the
// same, and whose layers replay (as a load without caches does) within
// bounded time and memory.
#include <QByteArray>
#include <QImage>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

#include "shell/notebooks/notebook_page.h"
#include "shell/notebooks/page_json.h"
#include "shell/notebooks/page_render.h"

namespace {

// Replaying allocates a raster of the page size per layer; pages beyond this
// are only read, so that a run stays fast.
constexpr qint64 kReplayPixels = 256 * 256;

// Page files name their masks and pictures as assets of the notebook; the
// target gives every such op a small one, so that fills and pictures are
// drawn at whatever offsets and transforms the input holds.
void giveImages(notebook::NotebookPage &page)
{
    QImage mask(16, 16, QImage::Format_Alpha8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            mask.scanLine(y)[x] = (x > 3 && x < 12 && y > 3 && y < 12) ? 255 : (x > 1 && x < 14 && y > 1 && y < 14) ? 1 : 0;
    QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
    picture.fill(qRgba(40, 80, 120, 200));
    for (notebook::PageLayer &layer : page.layers)
        for (notebook::PageOp &op : layer.ops)
            if (op.kind == notebook::PageOp::Fill)
                op.image = mask;
            else if (op.kind == notebook::PageOp::Picture)
                op.image = picture;
}

QByteArray written(const notebook::NotebookPage &page)
{
    return QJsonDocument(notebook::pageToJson(page)).toJson(QJsonDocument::Compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    notebook::NotebookPage page;
    QString error;
    if (!notebook::pageFromJson(content, page, &error)) {
        if (error != notebook::pageDamagedMessage())
            std::abort();
        return 0;
    }
    const QByteArray once = written(page);
    notebook::NotebookPage again;
    if (!notebook::pageFromJson(once, again) || written(again) != once)
        std::abort();

    if (qint64(page.size.width()) * page.size.height() > kReplayPixels)
        return 0;
    giveImages(page);
    for (int i = 0; i < page.layers.size(); ++i)
        notebook::rebuildLayer(page, i);
    for (const notebook::PageLayer &layer : page.layers) {
        if (layer.image.size() != page.size)
            std::abort();
        for (const notebook::PageOp &op : layer.ops)
            notebook::opBounds(op, page.size);
    }
    notebook::renderPage(page, true, QSize(-1, -1));
    notebook::renderPage(page, true, QSize(37, 53));
    return 0;
}
