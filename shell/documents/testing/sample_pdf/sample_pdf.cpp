/*
 * Makes PDFs in two ways: by painting through Qt's PDF writer, and by joining raw objects into a
 * file's text with a matching offset table. The painted pages use 72 units to the inch and no
 * margins, so coordinates in the code are points from the page's top left corner. The raw way
 * returns the bytes and leaves saving them to the caller; stream makes objects to hand to
 * fromObjects.
 */
#include "shell/documents/testing/sample_pdf/sample_pdf.h"

#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

namespace samplepdf {

namespace {

void setPage(QPdfWriter &writer, QSizeF points)
{
    writer.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
}

}  // namespace

bool write(const QString &path, const std::vector<Page> &pages)
{
    // Checked before the writer exists, so an empty list leaves no file behind.
    if (pages.empty())
        return false;
    QPdfWriter writer(path);
    writer.setResolution(72);  // one painter unit a point
    setPage(writer, pages.front().points);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page &page = pages[i];
        // begin() has already opened the first page, so a new one is started only from the second
        // on. The size must be set before newPage(), as it applies to the page that follows.
        if (i > 0) {
            setPage(writer, page.points);
            writer.newPage();
        }
        const double w = page.points.width(), h = page.points.height();
        // On a page of 600 by 800 points this fills 480 by 480 from 60, 160.
        painter.fillRect(QRectF(w * 0.1, h * 0.2, w * 0.8, h * 0.6), page.colour);
        if (!page.text.isEmpty()) {
            painter.setPen(Qt::black);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
            painter.drawText(QPointF(w * 0.1, h * 0.1), page.text);
        }
    }
    return painter.end();
}

bool writeReadingPage(const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    setPage(writer, QSizeF(612, 792));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
    painter.drawText(QPointF(56, 80), QStringLiteral("Field notes on e-ink reading"));
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QString sentence = QStringLiteral(
        "Pages are read in quiet light, and the ink settles where the pen has been; nothing moves unless asked. ");
    // Each row starts up to 18 characters further into the sentence, so neighbouring rows differ;
    // row 8 skips 3. The last row ends at 446, above the table at 470.
    for (int line = 0; line < 24; ++line)
        painter.drawText(QRectF(56, 110 + line * 14, 500, 14), Qt::AlignLeft | Qt::TextSingleLine,
                         sentence.mid(line % 7 * 3) + sentence);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Four cells of 125 make the same 500 point width as the text. No brush is set yet, so
            // the cells are outlines only.
            const QRectF cell(56 + column * 125, 470 + row * 20, 125, 20);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(4, 0, 0, 0), Qt::AlignVCenter, QString::number(row * 37 + column * 11));
        }
    }
    // The gradient runs between the corners of the rectangle filled below, so both end colours are
    // reached.
    QLinearGradient gradient(QPointF(56, 620), QPointF(556, 740));
    gradient.setColorAt(0, QColor(30, 60, 200));
    gradient.setColorAt(1, QColor(230, 120, 20));
    painter.fillRect(QRectF(56, 620, 500, 120), gradient);
    painter.setBrush(QColor(200, 30, 40));
    painter.drawEllipse(QRectF(420, 640, 90, 80));
    painter.setPen(QPen(Qt::white, 3));
    painter.drawPolyline(QPolygonF({QPointF(70, 720), QPointF(150, 660), QPointF(230, 700), QPointF(310, 640)}));
    return painter.end();
}

std::string fromObjects(const std::vector<std::string> &objects)
{
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Ten digits and the fixed tail make the 20 bytes an entry must have. The buffer would hold
    // even a 20 digit offset.
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string stream(const std::string &content)
{
    // The length counts the content alone, without the line break before endstream.
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

}  // namespace samplepdf
