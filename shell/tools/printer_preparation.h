#pragma once
// The page preparation of a print job, run on its own thread: the chosen
// pages rendered one at a time and written as one PWG raster document or as
// JPEG page files. It works only on its own copies of what it is given.
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

class PrinterPages;

struct PreparationTask {
    enum class Kind { PwgRaster, Jpeg } kind = Kind::PwgRaster;
    QString rasterPath;  // <data folder>/job/doc.pwg
    QString dataFolder;
    int resolution = 300;
    bool colour = false;
    QString media;
    double widthInches = 8.5;
    double heightInches = 11;
    int from = 1;  // counted from 1
    int to = 1;
    QString sides;
    QString sheetBack;
    QString pdfPath;
    QSize pixels;
    QVariantMap request;
};

struct PreparationResult {
    QString error;           // "" when the pages are ready to send
    QStringList pageFiles;   // the JPEG pages, in order
    bool stopped = false;    // given up on request; nothing is to be sent
};

// Renders and writes the task's pages. stop, once set, ends it at the next
// page.
PreparationResult preparePages(const PreparationTask &task, PrinterPages &pages, const std::atomic<bool> &stop);
