#pragma once
// The page file's JSON form: the page, its layers and their ops, without any
// raster. Reading is lenient (missing or mistyped keys take their defaults,
// ops of unknown kinds are dropped); writing keeps every key in ascending
// order.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTransform>

#include "shell/notebooks/notebook_page.h"

namespace notebook {

// Sentences a failed load leaves in its error text; plain, not translated.
QString pageOpenFailedMessage();
QString pageDamagedMessage();

// The largest page side a page file may declare. Real pages are at most a
// few thousand pixels; a bigger size is a damaged file, not a page to
// allocate.
constexpr int kMaxPageSide = 16384;

// Fills page from the file's content: size, paper, seq and layers with their
// ops. Layer rasters and op images are left null (the assets and caches are
// files of the notebook, read by loadPage); a page without layers keeps none.
// False with pageDamagedMessage() in error when the content is not a page.
bool pageFromJson(const QByteArray &content, NotebookPage &page, QString *error = nullptr);
// The page object as savePage writes it.
QJsonObject pageToJson(const NotebookPage &page);

QJsonArray transformToJson(const QTransform &transform);
// The identity when the array has fewer than six numbers.
QTransform transformFromJson(const QJsonArray &array);

}  // namespace notebook
