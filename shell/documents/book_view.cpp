/*
 * Reads a book into an HTML string, lays it out in a QTextDocument whose pages are the item's size
 * less its margins, and paints one page with its underlines. A changed source, font, margin, style
 * or size runs layOut(), which rebuilds the document from the kept HTML, adjusts colours and
 * pictures, and brings the page number back into range. Turning a page or setting marks only
 * repaints. Marks and the results of textAt() are character positions in the document, so a
 * sentence found under a stroke can be handed back as a mark.
 */
#include "shell/documents/book_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "shell/documents/book_text.h"
#include "shell/documents/pdf_strong_text.h"

namespace {

constexpr double smallestTextArea = 50;

// Each fragment of the document in turn, table cells included.
template <typename Visit>
void forEachFragment(const QTextDocument &document, Visit visit)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                visit(it.fragment());
        }
    }
}

QTextCursor selecting(QTextDocument &document, int position, int length)
{
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace

BookView::BookView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    setFillColor(Qt::white);
    setAntialiasing(true);
}

void BookView::setSource(const QString &source)
{
    if (source == source_)
        return;
    source_ = source;
    load();
    // Reset before layOut(), which would otherwise keep the old page number wherever the new book
    // is long enough to have it.
    page_ = 0;
    layOut();
}

void BookView::setFontSize(int size)
{
    // Clamped before the comparison, so that asking for 10 when the size is already 18 causes no
    // new layout.
    size = std::clamp(size, smallestFont, largestFont);
    if (size == fontSize_)
        return;
    fontSize_ = size;
    layOut();
}

void BookView::setMargin(int margin)
{
    if (margin == margin_)
        return;
    margin_ = margin;
    layOut();
}

void BookView::setFontFamily(const QString &family)
{
    if (family == fontFamily_)
        return;
    fontFamily_ = family;
    layOut();
}

void BookView::setBookCss(const QString &css)
{
    if (css == bookCss_)
        return;
    bookCss_ = css;
    layOut();
}

void BookView::setPage(int page)
{
    // Without pages the upper bound would be -1, and std::clamp needs a lower bound that is not
    // above the upper one.
    const int next = pageCount_ < 2 ? 0 : std::clamp(page, 0, pageCount_ - 1);
    if (next == page_)
        return;
    page_ = next;
    emit pageChanged();
    update();
}

void BookView::setMarks(const QVariantList &marks)
{
    marks_ = marks;
    emit marksChanged();
    update();
}

void BookView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()) ||
        !qFuzzyCompare(newGeometry.height(), oldGeometry.height()))
        layOut();
}

void BookView::load()
{
    const QString path = source_.startsWith(QLatin1String("file://")) ? QUrl(source_).toLocalFile() : source_;
    QFile file(path);
    // An HTML file that cannot be opened leaves the string empty, which layOut() shows as a book
    // without pages.
    html = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    if (source_.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ||
        source_.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
        html = book::textToHtml(html);
}

void BookView::layOut()
{
    // An item of 600 x 800 with margin 50 leaves 500 x 700 for text. At 150 x 150 exactly 50 x 50
    // is left, which is still enough.
    const QSizeF area(width() - 2 * margin_, height() - 2 * margin_);
    if (area.width() < smallestTextArea || area.height() < smallestTextArea || html.isEmpty()) {
        // No stale book answers the queries while nothing is shown.
        document.clear();
        // page_ is left as it is, so the reader's place can return when the item grows again.
        pageCount_ = 0;
        emit layoutChanged();
        update();
        return;
    }
    QFont font;
    if (!fontFamily_.isEmpty())
        font.setFamily(fontFamily_);
    font.setPixelSize(fontSize_);
    font.setStyleStrategy(QFont::PreferAntialias);
    document.setDefaultFont(font);
    // The margin lies outside the document: paint() and textAt() add and subtract it themselves.
    document.setDocumentMargin(0);
    // Must come before setHtml(), because a default style sheet has no effect on content already
    // in the document.
    document.setDefaultStyleSheet(book::styleSheet(fontSize_, bookCss_));
    document.setHtml(html);
    document.setPageSize(area);
    strengthenColours();
    fitPictures(area);

    // Counted last, since resized pictures change the height of the text.
    pageCount_ = std::max(1, document.pageCount());
    if (page_ >= pageCount_)
        page_ = pageCount_ - 1;
    emit layoutChanged();
    emit pageChanged();
    update();
}

void BookView::strengthenColours()
{
    struct Change {
        int position, length;
        QColor colour;
    };
    // Gathered first and applied after the walk: merging a format can split or join fragments
    // under the iterators. The positions stay valid because no characters are added or removed.
    std::vector<Change> changes;
    forEachFragment(document, [&changes](const QTextFragment &fragment) {
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat() || !format.hasProperty(QTextFormat::ForegroundBrush))
            return;
        const QColor colour = format.foreground().color();
        const QColor strong = strongTextColour(colour);
        if (strong.rgba() != colour.rgba())
            changes.push_back({fragment.position(), fragment.length(), strong});
    });
    for (const Change &change : changes) {
        // Holds nothing but the foreground, so the merge keeps the weight, size and other
        // properties of the text.
        QTextCharFormat format;
        format.setForeground(change.colour);
        selecting(document, change.position, change.length).mergeCharFormat(format);
    }
}

void BookView::fitPictures(QSizeF area)
{
    struct Picture {
        int position, length;
        QTextImageFormat format;
    };
    std::vector<Picture> pictures;
    forEachFragment(document, [&](const QTextFragment &fragment) {
        if (!fragment.charFormat().isImageFormat())
            return;
        QTextImageFormat format = fragment.charFormat().toImageFormat();
        const QUrl url(format.name());
        if (!url.isLocalFile())
            return;
        // Reads the dimensions without decoding the picture where the format allows it. An
        // unreadable file gives an invalid size and is left as it is.
        const QSize natural = QImageReader(url.toLocalFile()).size();
        if (!natural.isValid() || natural.isEmpty())
            return;
        // Each side comes from the HTML if given there, otherwise from the file. For a 100 x 100
        // picture with width 1000 on a 500 x 700 area, g is min(0.5, 5.6) = 0.5, giving 500 x 50.
        // A g above 1 enlarges nothing.
        double w = format.width() > 0 ? format.width() : natural.width();
        double h = format.height() > 0 ? format.height() : natural.height();
        const double g = std::min(area.width() / w, 0.8 * area.height() / h);
        if (g <= 1) {
            w *= g;
            h *= g;
        }
        format.setWidth(w);
        format.setHeight(h);
        pictures.push_back({fragment.position(), fragment.length(), format});
    });
    for (const Picture &picture : pictures)
        selecting(document, picture.position, picture.length).mergeCharFormat(picture.format);
}

QRectF BookView::pageRect() const
{
    const QSizeF size = document.pageSize();
    return QRectF(0, page_ * size.height(), size.width(), size.height());
}

void BookView::paint(QPainter *painter)
{
    if (pageCount_ < 1)
        return;
    const QRectF shown = pageRect();
    painter->save();
    // Brings the top of the page to the margin: page 2 of height 700 starts at 1400, so with
    // margin 50 the shift is -1350.
    painter->translate(margin_, margin_ - shown.top());
    document.drawContents(painter, shown);
    drawMarks(painter, shown);
    painter->restore();
}

void BookView::drawMarks(QPainter *painter, const QRectF &shown) const
{
    painter->setPen(QPen(QColor(0, 0, 255), std::max(fontSize_ / 12, 2), Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    const double drop = std::max(fontSize_ * 0.12, 3.0);
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (const QVariant &entry : marks_) {
        const QVariantMap mark = entry.toMap();
        const int from = mark.value(QStringLiteral("from")).toInt();
        const int to = mark.value(QStringLiteral("to")).toInt();
        for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
             block = block.next()) {
            const QTextLayout *lines = block.layout();
            const QRectF box = layout->blockBoundingRect(block);
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                // Line positions count from the start of the block and marks from the start of the
                // document, hence the sums here and the subtractions for cursorToX().
                const int lineStart = block.position() + line.textStart();
                const int start = std::max(lineStart, from);
                const int end = std::min(lineStart + line.textLength(), to);
                if (start >= end)
                    continue;
                const double x1 = line.cursorToX(start - block.position()) + box.left();
                const double x2 = line.cursorToX(end - block.position()) + box.left();
                const double y = box.top() + line.y() + line.ascent() + drop;
                // The clip set by drawContents() no longer applies here, so this test keeps
                // underlines of other pages from being drawn.
                if (shown.contains(QPointF(x1, y - 2)))
                    painter->drawLine(QPointF(x1, y), QPointF(x2, y));
            }
        }
    }
}

double BookView::fractionOf(int page) const
{
    return pageCount_ > 0 ? double(page) / pageCount_ : 0;
}

int BookView::pageAt(double fraction) const
{
    if (pageCount_ < 2)
        return 0;
    // The small addition makes up for rounding: page 1 of 49 has the fraction 1.0 / 49, and 49
    // times that is just below 1, which int() would cut to 0.
    return std::clamp(int(pageCount_ * fraction + 0.0001), 0, pageCount_ - 1);
}

QString BookView::plainText() const
{
    return document.toPlainText();
}

int BookView::findPage(const QString &text) const
{
    if (text.isEmpty())
        return -1;
    // Searches from the start and ignores case, so the first match counts. The result is the page
    // on which its paragraph begins, even if the words themselves come pages later.
    const QTextCursor found = document.find(text);
    const double pageHeight = document.pageSize().height();
    if (found.isNull() || pageHeight <= 0)
        return -1;
    return int(document.documentLayout()->blockBoundingRect(found.block()).top() / pageHeight);
}

QVariantMap BookView::textAt(double x0, double y, double x1) const
{
    if (pageCount_ < 1)
        return {};
    // Raised by nearly half the font size, so a stroke low on a line still meets that line. At
    // size 34, y 100 becomes 84.7; on page 2 of height 700 with margin 50 that is 1434.7 in the
    // document.
    const double raised = y - 0.45 * fontSize_;
    const double documentY = page_ * document.pageSize().height() + raised - margin_;
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    const int a = layout->hitTest(QPointF(std::min(x0, x1) - margin_, documentY), Qt::FuzzyHit);
    const int b = layout->hitTest(QPointF(std::max(x0, x1) - margin_, documentY), Qt::FuzzyHit);
    if (a < 0 || b < 0)
        return {};
    // toPlainText() swaps separators for line ends one for one, so hit positions are also indexes
    // into this string.
    const book::Sentence sentence = book::sentenceAround(plainText(), a, b);
    if (sentence.text.isEmpty())
        return {};
    return {{QStringLiteral("from"), sentence.from},
            {QStringLiteral("to"), sentence.to},
            {QStringLiteral("text"), sentence.text}};
}
