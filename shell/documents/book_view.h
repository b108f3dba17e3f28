/*
 * Declares a Qt Quick item whose source, font, margin and style setters lay the book out again
 * when the value changes and announce it with layoutChanged. The page and the marks have signals
 * of their own and need just a repaint. pageCount has no setter, as it follows from the layout.
 * Search and stroke queries read the laid-out document, so they find nothing while it has no
 * pages.
 */
#pragma once
// Item showing a book one page at a time: an HTML or plain-text file laid
// out with the reader's font, margin and style sheet, cut into pages of the
// item's size, with the reader's marks underlined.
#include <QPainter>
#include <QQuickPaintedItem>
#include <QTextDocument>
#include <QVariantList>
#include <QVariantMap>

class BookView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY layoutChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY layoutChanged)
    Q_PROPERTY(int margin READ margin WRITE setMargin NOTIFY layoutChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY layoutChanged)
    Q_PROPERTY(QString bookCss READ bookCss WRITE setBookCss NOTIFY layoutChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList marks READ marks WRITE setMarks NOTIFY marksChanged)
public:
    // Limits in pixels, to which setFontSize() clamps what it is given.
    static constexpr int smallestFont = 18;
    static constexpr int largestFont = 90;

    explicit BookView(QQuickItem *parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString &source);
    int fontSize() const { return fontSize_; }
    void setFontSize(int size);
    int margin() const { return margin_; }
    void setMargin(int margin);
    QString fontFamily() const { return fontFamily_; }
    void setFontFamily(const QString &family);
    QString bookCss() const { return bookCss_; }
    void setBookCss(const QString &css);
    int page() const { return page_; }
    void setPage(int page);
    int pageCount() const { return pageCount_; }
    QVariantList marks() const { return marks_; }
    void setMarks(const QVariantList &marks);

    // Pages count from 0 and a fraction marks the start of a page, so the last of ten pages gives
    // 0.9.
    Q_INVOKABLE double fractionOf(int page) const;
    Q_INVOKABLE int pageAt(double fraction) const;
    Q_INVOKABLE QString plainText() const;
    Q_INVOKABLE int findPage(const QString &text) const;
    // Takes item coordinates, margin included, in either x order. The map is empty when no
    // sentence is met.
    Q_INVOKABLE QVariantMap textAt(double x0, double y, double x1) const;

    void paint(QPainter *painter) override;

signals:
    void layoutChanged();
    void pageChanged();
    void marksChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void load();
    void layOut();
    void strengthenColours();
    void fitPictures(QSizeF area);
    void drawMarks(QPainter *painter, const QRectF &shown) const;
    QRectF pageRect() const;

    QString source_;
    // Kept after loading, so that a new font or size needs no second read of the file.
    QString html;
    QString fontFamily_;
    QString bookCss_;
    int fontSize_ = 34;
    int margin_ = 50;
    int page_ = 0;
    int pageCount_ = 0;
    QTextDocument document;
    QVariantList marks_;
};
