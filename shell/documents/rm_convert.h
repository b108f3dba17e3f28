#pragma once
// Stock notebook pages turned into pages of the shell's own notebooks: stock
// pens become brushes whose width-by-pressure law is inverted so strokes keep
// their look, and stock templates become papers.
#include <QJsonArray>
#include <QString>

#include "shell/documents/rm_page_reader.h"

namespace rmconvert {

// Stock page units per page: the stock page is 1404 × 1872.
constexpr double kStockWidth = 1404.0;
constexpr double kStockHeight = 1872.0;

QString rmPaperName(const QString &templateName);

// The page's strokes as stroke ops, numbered from 1; k scales stock units to
// page pixels. height grows to below the lowest point plus a margin.
QJsonArray convertLines(const RmPage &page, double k, int &height);

// The page file of one converted page, compact with sorted keys.
QByteArray pageFile(const QJsonArray &ops, const QString &paper, int width, int height);

}  // namespace rmconvert
