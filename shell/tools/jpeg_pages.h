#pragma once
// The JPEG form of a print job for printers that take neither PDF nor PWG
// raster: one picture file per page in the job folder, sent one job each.
#include <QImage>
#include <QString>
#include <QStringList>

// page-001.jpg, page-002.jpg, ... page-1000.jpg in <dataFolder>/job.
QString jpegPagePath(const QString &dataFolder, int number);

class JpegPageStep {
public:
    JpegPageStep(bool colour, QString dataFolder) : colour_(colour), dataFolder_(std::move(dataFolder)) {}

    // Writes the next page's file; false when it could not be saved.
    bool writePage(const QImage &image);
    const QStringList &pages() const { return pages_; }

private:
    int counter_ = 0;
    bool colour_;
    QString dataFolder_;
    QStringList pages_;
};
