#pragma once
// A strict reader of PWG raster documents for the tests: every header field
// checked against the others and against the format's fixed values, rows
// decoded to the page's exact height, the run byte 128 refused, nothing
// allowed after the last page. It reads what a printer would have to read,
// so a document it takes is one a printer can print.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace pwgreader {

struct Page {
    int resolution = 0;
    int pageWidthPoints = 0;
    int pageHeightPoints = 0;
    bool duplex = false;
    bool tumble = false;
    int totalPageCount = 0;
    int crossFeedTransform = 0;
    int feedTransform = 0;
    bool colour = false;
    QString pageSizeName;
    QImage image;  // Format_RGB888 or Format_Grayscale8, exactly as decoded
};

struct Document {
    std::vector<Page> pages;
    QString fault;  // empty when the whole document is sound
};

Document read(const QByteArray &bytes);

}  // namespace pwgreader
