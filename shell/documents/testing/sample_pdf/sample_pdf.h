#pragma once
// PDFs made by the tests themselves: pages of known sizes and colours
// written by Qt's PDF writer, a reading page with text and figures, and
// files put together object by object where a test needs what the writer
// does not make (rotation, crop boxes, links, outlines).
#include <QColor>
#include <QSizeF>
#include <QString>

#include <string>
#include <vector>

namespace samplepdf {

struct Page {
    QSizeF points;
    // Fills the page's middle: from a tenth to nine tenths of its width
    // and from a fifth to four fifths of its height.
    QColor colour;
    QString text;  // black, near the top left
};

bool write(const QString &path, const std::vector<Page> &pages);

// One page of 612 x 792 points that reads like a document: a heading,
// paragraphs, a table of figures, a chart with a gradient.
bool writeReadingPage(const QString &path);

// A file of the given objects, numbered from 1 (object 1 is the catalog),
// each given by what goes between "n 0 obj" and "endobj".
std::string fromObjects(const std::vector<std::string> &objects);

// A stream object holding content.
std::string stream(const std::string &content);

}  // namespace samplepdf
