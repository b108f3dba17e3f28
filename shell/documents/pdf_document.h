#pragma once
// Item showing a PDF document. The PDF engine is not bound yet, so no
// document ever opens.
#include <QQuickItem>
#include <QString>
#include <QStringList>

class PdfDocument : public QQuickItem {
    Q_OBJECT
public:
    explicit PdfDocument(QQuickItem *parent = nullptr) : QQuickItem(parent) {}

    // The text of each page from the first, at most pageLimit pages; an
    // empty list when no page has text. Without the engine: always empty.
    static QStringList pageTexts(const QString & /*path*/, int /*pageLimit*/) { return {}; }
};
