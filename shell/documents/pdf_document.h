#pragma once
// Item showing a PDF document. The PDF engine is not bound yet, so no
// document ever opens.
#include <QQuickItem>

class PdfDocument : public QQuickItem {
    Q_OBJECT
public:
    explicit PdfDocument(QQuickItem *parent = nullptr) : QQuickItem(parent) {}
};
