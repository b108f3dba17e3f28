// The book view offscreen: books from fixture files laid out into pages,
// font sizes, page turns, search, sentences under a pen stroke and their
// marks, with screenshots ("book-*.png" in the test's scratch folder) for a
// person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <cstdio>

#include "shell/documents/book_text.h"
#include "shell/documents/book_view.h"
#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;

// Shared by the views and by the font metrics that predict where words stand, so both measure the
// same type.
const QString family = QStringLiteral("DejaVu Sans");

// The folder comes from VESK_TEST_SCRATCH, or is the system's temporary folder when that is not
// set. It is created if needed, since saving an image does not create folders.
QString scratchFile(const QString &name)
{
    const QString folder = qEnvironmentVariable("VESK_TEST_SCRATCH", QDir::tempPath());
    QDir().mkpath(folder);
    return folder + "/" + name;
}

// Calls paint() directly, so no window is needed. The image is filled with white first because
// paint() draws no background, and draws nothing at all for a book without pages.
QImage render(BookView &view)
{
    QImage image(int(view.width()), int(view.height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(&painter);
    return image;
}

// A failed save ends this helper and marks the test as failed, but the calling test runs on, as
// ASSERT_TRUE returns from the current function only.
void snapshot(BookView &view, const char *name)
{
    const QString file = scratchFile(QStringLiteral("book-%1.png").arg(QLatin1String(name)));
    ASSERT_TRUE(render(view).save(file));
    std::printf("book view: %s\n", qPrintable(file));
}

// Counts exact matches, so the blended pixels at antialiased edges are left out. The bounds are a
// null rectangle when the colour does not occur.
int countColour(const QImage &image, const QColor &colour, QRect *bounds = nullptr)
{
    int found = 0;
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                ++found;
                // Uniting a null rectangle with another gives the other one, so the first pixel
                // found needs no special case.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (bounds)
        *bounds = box;
    return found;
}

// A book of a few chapters with headings, a quotation and coloured words.
QString longBook()
{
    QString html = "<html><body>";
    for (int chapter = 1; chapter <= 4; ++chapter) {
        html += QString("<h1>Chapter %1</h1>").arg(chapter);
        for (int p = 0; p < 5; ++p) {
            html += QString("<p>Paragraph %1 of chapter %2. The river ran <span style=\"color:#ff0000\">red</span> "
                            "past the mill, and the miller counted the sacks twice. Nobody knew why the wheel "
                            "had stopped. It was late in the year.</p>")
                        .arg(p + 1)
                        .arg(chapter);
        }
        html += "<blockquote>Whatever is worth doing at all is worth doing well.</blockquote>";
    }
    return html + "</body></html>";
}

// Writes books into a temporary folder that belongs to the fixture, and opens them in views of a
// known size and font. GoogleTest makes a new fixture for each test, so files of one test are not
// seen by another.
class BookViewTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QString &content)
    {
        const std::string path = temp.file(name.toStdString());
        vesk::testing::writeFile(path, content.toStdString());
        return QString::fromStdString(path);
    }

    // A view of the given size with the tests' font, showing a book.
    void open(BookView &view, const QString &path, QSizeF size = QSizeF(600, 800))
    {
        // The source goes last: a new view has no HTML yet, so the font and size calls end early
        // in layOut() and the book is laid out once, with everything set.
        view.setFontFamily(family);
        view.setSize(size);
        view.setSource(path);
    }

    TempDir temp;
};

// In the first case two blank lines, one of them holding spaces, make a single paragraph break,
// and the final line end leaves no break after the last line. Text of line ends alone splits into
// empty parts, which are dropped.
TEST(BookText, PlainTextBecomesParagraphs)
{
    struct Case {
        const char *text, *html;
    } cases[] = {
        {"Title\n\n   \nline one\nline two\n", "<p>Title</p><p>line one<br/>line two</p>"},
        {"a\r\nb\r\n\r\nc", "<p>a<br/>b</p><p>c</p>"},
        {"# Head *x* <b>&", "<p># Head *x* &lt;b&gt;&amp;</p>"},
        {"\n\n\n", ""},
        {"one\n \t \ntwo", "<p>one</p><p>two</p>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(book::textToHtml(QString::fromUtf8(c.text)),
                  QStringLiteral("<html><body>") + c.html + QStringLiteral("</body></html>"))
            << c.text;
    }
}

TEST(BookText, SentenceAroundASpan)
{
    // The sentences stand at 0 to 10, 11 to 23, 24 to 30, 31 to 40 and 41 to 45, ends exclusive.
    // For 13 and 15 the start walks back to 10, just after the full stop, then skips the space to
    // 11; the end runs to the exclamation mark at 22 and takes it in, giving 23.
    const QString text = QStringLiteral("First one. Second here! Third?\nNext line\u2029Last");
    struct Case {
        int a, b;
        int from, to;
        const char *sentence;
    } cases[] = {
        {13, 15, 11, 23, "Second here!"},
        {15, 13, 11, 23, "Second here!"},
        {2, 14, 0, 23, "First one. Second here!"},
        {26, 26, 24, 30, "Third?"},
        {33, 33, 31, 40, "Next line"},   // stops before the line end
        {43, 43, 41, 45, "Last"},        // runs to the end of the text
        {0, 0, 0, 10, "First one."},
    };
    for (const Case &c : cases) {
        const book::Sentence s = book::sentenceAround(text, c.a, c.b);
        EXPECT_EQ(s.from, c.from) << c.a;
        EXPECT_EQ(s.to, c.to) << c.a;
        EXPECT_EQ(s.text, QString::fromUtf8(c.sentence)) << c.a;
    }
    // From position 3 the span grows to the blanks between the full stop and the line end.
    // Skipping white space brings the start up to the end, so nothing is left and the default
    // Sentence comes back.
    EXPECT_TRUE(book::sentenceAround(QStringLiteral("a.   \n"), 3, 3).text.isEmpty());
}

// Tries sizes on both sides of the 50-pixel limit. A width of 149 with margin 50 leaves 49 and
// gives no pages, while 150 leaves exactly 50 and does. A margin of 180 leaves only 40 of 400.
TEST_F(BookViewTest, PagesNeedATextArea)
{
    const QString path = write("story.txt", "Once upon a time.\n\nThe end.");
    struct Case {
        QSizeF size;
        int margin;
        bool pages;
    } cases[] = {
        {{40, 40}, 50, false}, {{149, 400}, 50, false}, {{150, 150}, 50, true},
        {{400, 400}, 50, true}, {{60, 60}, 0, true},    {{400, 400}, 180, false},
    };
    for (const Case &c : cases) {
        BookView view;
        view.setMargin(c.margin);
        open(view, path, c.size);
        EXPECT_EQ(view.pageCount() > 0, c.pages) << c.size.width() << "x" << c.size.height();
    }
    // Growing a small item lays the book out.
    BookView view;
    open(view, path, QSizeF(40, 40));
    EXPECT_EQ(view.pageCount(), 0);
    EXPECT_EQ(view.findPage("upon"), -1);
    EXPECT_TRUE(view.textAt(100, 100, 200).isEmpty());
    view.setSize(QSizeF(400, 400));
    EXPECT_EQ(view.pageCount(), 1);
    EXPECT_EQ(view.plainText(), "Once upon a time.\nThe end.");

    // A missing HTML file and an empty source both end with empty HTML, so the view has no pages
    // and paint() leaves the image white.
    for (const QString &missing : QStringList{QString::fromStdString(temp.file("none.html")), QString()}) {
        BookView none;
        open(none, missing);
        EXPECT_EQ(none.pageCount(), 0);
        EXPECT_EQ(countColour(render(none), Qt::white), 600 * 800);
    }
}

// The ending decides how a file is read, whatever its case: .md and .txt keep their markup as
// visible text, the other two are parsed as HTML.
TEST_F(BookViewTest, SourcesOfEachKind)
{
    struct Case {
        const char *name, *content, *plain;
    } cases[] = {
        {"notes.md", "# Title\n\n*stars* and `ticks`", "# Title\n*stars* and `ticks`"},
        {"NOTES.TXT", "A <b>tag</b>", "A <b>tag</b>"},
        {"page.html", "<html><body><h1>Title</h1><p>A <b>tag</b></p></body></html>", "Title\nA tag"},
        {"page.xhtml", "<p>x</p>", "x"},
    };
    for (const Case &c : cases) {
        const QString path = write(c.name, QString::fromUtf8(c.content));
        // Each file is opened by plain path and by file URL, since load() converts only the
        // latter.
        for (const QString &source : {path, QUrl::fromLocalFile(path).toString()}) {
            BookView view;
            open(view, source);
            EXPECT_EQ(view.plainText(), QString::fromUtf8(c.plain)) << source.toStdString();
        }
    }
}

TEST_F(BookViewTest, FontSizeAndUnchangedWrites)
{
    BookView view;
    open(view, write("book.html", longBook()));
    struct Case {
        int asked, kept;
    } cases[] = {{10, 18}, {120, 90}, {18, 18}, {90, 90}, {40, 40}, {-5, 18}};
    for (const Case &c : cases) {
        view.setFontSize(c.asked);
        EXPECT_EQ(view.fontSize(), c.kept) << c.asked;
    }
    // The table above ends at 18, so this call does lay the book out. It comes before the spy,
    // which must then see no signal from the repeated values.
    view.setFontSize(40);
    QSignalSpy layouts(&view, &BookView::layoutChanged);
    view.setFontSize(40);
    view.setSource(view.source());
    view.setMargin(view.margin());
    view.setFontFamily(family);
    // The style sheet was never set and is still empty, so an empty string is no change.
    view.setBookCss(QString());
    EXPECT_EQ(layouts.count(), 0);

    // Larger type, more pages; the page number is kept within the book.
    view.setFontSize(24);
    const int small = view.pageCount();
    view.setPage(small - 1);
    snapshot(view, "small-type-last-page");
    view.setFontSize(60);
    EXPECT_GT(view.pageCount(), small);
    EXPECT_EQ(view.page(), small - 1);
    snapshot(view, "large-type-same-page");
    // Smaller type gives fewer pages than the current page number needs, so layOut() moves the
    // view to the last page.
    view.setFontSize(18);
    EXPECT_LT(view.pageCount(), small);
    EXPECT_EQ(view.page(), view.pageCount() - 1);
    // A new source starts on its first page.
    view.setSource(write("other.html", longBook()));
    EXPECT_EQ(view.page(), 0);
    // The reader's style sheet follows the built-in rules and wins.
    view.setFontSize(34);
    const int plain = view.pageCount();
    // At size 34 the built-in rule puts 17 px after a paragraph. The later rule of equal weight
    // replaces it with 200 px, which shows as more pages.
    view.setBookCss("p { margin-bottom: 200px; }");
    EXPECT_GT(view.pageCount(), plain);
}

// Compares the colour written in the HTML with the one painted: #ff0000 must appear as 224, 0, 0.
// The written colour may make up less than one fiftieth of the count of the new one. The largest
// type gives strokes wide enough to hold many pixels of pure colour.
TEST_F(BookViewTest, ColoursForEInk)
{
    struct Case {
        const char *css;
        QColor shown;
        QColor absent;
    } cases[] = {
        {"#ff0000", QColor(224, 0, 0), QColor(255, 0, 0)},
        {"#c8c8c8", QColor(0, 0, 0), QColor(200, 200, 200)},
        {"#20a0ff", QColor(0, 0, 255), QColor(32, 160, 255)},
        {"#30c030", QColor(0, 255, 0), QColor(48, 192, 48)},
        {"#f0b000", QColor(224, 108, 0), QColor(240, 176, 0)},
    };
    for (const Case &c : cases) {
        BookView view;
        view.setFontSize(90);
        open(view, write("colour.html", QString("<p><span style=\"color:%1\">MMMM</span></p>").arg(c.css)));
        const QImage page = render(view);
        const int shown = countColour(page, c.shown);
        EXPECT_GT(shown, 500) << c.css;
        // Only a stray antialiased edge may happen to match the old colour.
        EXPECT_LT(countColour(page, c.absent) * 50, shown) << c.css;
    }
    // White text stays white: nothing shows on the white page.
    BookView white;
    white.setFontSize(90);
    open(white, write("white.html", "<p><span style=\"color:#ffffff\">MMMM</span></p>"));
    EXPECT_EQ(countColour(render(white), Qt::white), 600 * 800);
}

// The picture is plain green, so the bounds of the green pixels are its painted size. For 400 x
// 1400 the factors are 500 / 400 = 1.25 and 0.8 * 700 / 1400 = 0.4; the smaller one gives 160 x
// 560.
TEST_F(BookViewTest, PicturesFitThePage)
{
    // Text area 500 x 700 with the default margin.
    struct Case {
        QSize picture;
        const char *attributes;
        QSize shown;
    } cases[] = {
        {{1000, 1000}, "", {500, 500}},      // twice the width: half size
        {{200, 100}, "", {200, 100}},        // smaller: kept
        {{400, 1400}, "", {160, 560}},       // tall: 80 % of the page height
        {{100, 100}, "width=\"1000\"", {500, 50}},  // the HTML's width counts, the height stays natural
    };
    for (const Case &c : cases) {
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(QColor(0, 255, 0));
        const QString file = QString::fromStdString(temp.file("picture.png"));
        ASSERT_TRUE(picture.save(file));
        BookView view;
        // The picture is named by a file URL, because fitPictures() leaves other kinds of address
        // at their own size.
        open(view, write("pictures.html", QString("<p><img src=\"%1\" %2/></p>")
                                              .arg(QUrl::fromLocalFile(file).toString(), c.attributes)));
        QRect bounds;
        countColour(render(view), QColor(0, 255, 0), &bounds);
        // Two pixels of slack allow for blended edges, which are not pure green.
        EXPECT_NEAR(bounds.width(), c.shown.width(), 2) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(bounds.height(), c.shown.height(), 2) << c.picture.width() << "x" << c.picture.height();
    }
}

// Nine forced breaks between ten short paragraphs put marker i on page i, which makes page numbers
// easy to foretell. If the layout yields another count, the assertion in SetUp() keeps the test
// body from running.
class TenPages : public BookViewTest {
protected:
    void SetUp() override
    {
        QString html = "<html><body>";
        for (int i = 0; i < 10; ++i) {
            html += QString("<p%1>Marker %2 opens this page.</p>")
                        .arg(i < 9 ? " style=\"page-break-after: always\"" : "")
                        .arg(i);
        }
        open(view, write("ten.html", html + "</body></html>"));
        ASSERT_EQ(view.pageCount(), 10);
    }
    BookView view;
};

TEST_F(TenPages, PageArithmetic)
{
    struct Fraction {
        double fraction;
        // With ten pages 0.999 gives 9.99, cut to 9. The values 1.5 and -0.2 give 15 and about -2
        // and are clamped to the last and first page.
        int page;
    } fractions[] = {{0.999, 9}, {1.5, 9}, {-0.2, 0}, {0.5, 5}, {0.0, 0}, {0.3, 3}, {0.7, 7}};
    for (const Fraction &f : fractions)
        EXPECT_EQ(view.pageAt(f.fraction), f.page) << f.fraction;
    EXPECT_DOUBLE_EQ(view.fractionOf(5), 0.5);
    EXPECT_DOUBLE_EQ(view.fractionOf(0), 0.0);

    // The view starts on page 0, so 12, -3, 4 and 9 each change the page, to 9, 0, 4 and 9.
    QSignalSpy turns(&view, &BookView::pageChanged);
    struct Turn {
        int asked, page;
    } pages[] = {{12, 9}, {-3, 0}, {4, 4}, {4, 4}, {9, 9}};
    for (const Turn &t : pages) {
        view.setPage(t.asked);
        EXPECT_EQ(view.page(), t.page) << t.asked;
    }
    EXPECT_EQ(turns.count(), 4);  // the repeated 4 is no turn
}

TEST_F(TenPages, FindPageAndTurn)
{
    // The mixed-case entry shows that search ignores case. Missing words and an empty search text
    // both give -1.
    struct Case {
        const char *text;
        int page;
    } cases[] = {{"Marker 7", 7}, {"marker 3 OPENS", 3}, {"Marker 0", 0}, {"no such words", -1}, {"", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(view.findPage(c.text), c.page) << c.text;

    // findPage() and setPage() both count from 0, so the result needs no correction.
    view.setPage(view.findPage("marker 6"));
    EXPECT_EQ(view.page(), 6);
    snapshot(view, "search-marker-6");
    // The page shows its own marker only.
    EXPECT_EQ(view.textAt(120, 50 + 34, 140).value("text").toString(), "Marker 6 opens this page.");
}

// The second paragraph begins on the first page and runs on past the second. Its closing words
// stand near the end of the book, yet findPage() answers 0, because it goes by the top of the
// paragraph.
TEST_F(BookViewTest, LongParagraphFoundWhereItStarts)
{
    QString words;
    for (int i = 0; i < 400; ++i)
        words += QString("word%1 ").arg(i);
    BookView view;
    open(view, write("long.html", "<p>Opening.</p><p>" + words + "closing phrase.</p>"));
    ASSERT_GT(view.pageCount(), 2);
    EXPECT_EQ(view.findPage("closing phrase"), 0);
}

TEST_F(BookViewTest, SentenceUnderAStrokeAndItsMark)
{
    BookView view;
    open(view, write("three.html", "<p>First one. Second here. Third.</p><p>Another paragraph follows.</p>"),
         QSizeF(900, 600));
    // Must match the view's default size of 34 pixels, or the advances below would not lead to the
    // intended words.
    QFont font(family);
    font.setPixelSize(34);
    const QFontMetricsF metrics(font);
    // Both ends of the stroke fall inside words of the second sentence, so the result has to be
    // widened to positions 11 and 23. The 50 is the default margin.
    const double x0 = 50 + metrics.horizontalAdvance("First one. Se");
    const double x1 = 50 + metrics.horizontalAdvance("First one. Second he");
    // The pen writes a little below the middle of the line.
    const double y = 50 + 0.8 * metrics.height();
    const QVariantMap sentence = view.textAt(x0, y, x1);
    EXPECT_EQ(sentence.value("text").toString(), "Second here.");
    EXPECT_EQ(sentence.value("from").toInt(), 11);
    EXPECT_EQ(sentence.value("to").toInt(), 23);
    EXPECT_EQ(view.textAt(x1, y, x0), sentence);
    // A stroke across two sentences takes both.
    EXPECT_EQ(view.textAt(60, y, x1).value("text").toString(), "First one. Second here.");

    // No blue before a mark is set, so the blue counted afterwards comes from the underline.
    const QImage unmarked = render(view);
    EXPECT_EQ(countColour(unmarked, QColor(0, 0, 255)), 0);
    QSignalSpy changed(&view, &BookView::marksChanged);
    // Uses the positions from textAt() unchanged, the way the two are meant to work together.
    view.setMarks({QVariantMap{{"from", sentence.value("from")}, {"to", sentence.value("to")}}});
    EXPECT_EQ(changed.count(), 1);
    QRect line;
    EXPECT_GT(countColour(render(view), QColor(0, 0, 255), &line), 100);
    snapshot(view, "pen-mark");
    // The underline runs below the marked sentence only.
    EXPECT_NEAR(line.left(), 50 + metrics.horizontalAdvance("First one. "), 4);
    EXPECT_NEAR(line.right(), 50 + metrics.horizontalAdvance("First one. Second here."), 4);
    EXPECT_GT(line.top(), 50 + metrics.ascent());
    EXPECT_LT(line.bottom(), 50 + 1.25 * metrics.height() + 6);
}

TEST_F(BookViewTest, MarksAcrossLinesAndPages)
{
    BookView view;
    open(view, write("book.html", longBook()));
    ASSERT_GT(view.pageCount(), 2);
    const QString text = view.plainText();
    // A mark over a whole paragraph of several lines, and one on a later page.
    const int first = int(text.indexOf("Paragraph 1 of chapter 1"));
    // The sentence is 24 characters long, so the mark ends just after its full stop.
    const int firstEnd = int(text.indexOf("It was late in the year.", first)) + 24;
    const int later = int(text.indexOf("Paragraph 1 of chapter 4"));
    // The second mark covers the nine letters of its first word. It must not be painted until its
    // own page is shown.
    view.setMarks({QVariantMap{{"from", first}, {"to", firstEnd}}, QVariantMap{{"from", later}, {"to", later + 9}}});
    QRect marked;
    const int onFirst = countColour(render(view), QColor(0, 0, 255), &marked);
    EXPECT_GT(onFirst, 1000);
    // Several underlined lines, all within the first page's paragraph.
    EXPECT_GT(marked.height(), 3 * 34);
    snapshot(view, "layout-with-marks");

    // The first mark lies on an earlier page, so the blue counted here belongs to the later one
    // alone.
    view.setPage(view.findPage("Paragraph 1 of chapter 4"));
    ASSERT_GT(view.page(), 0);
    QRect laterLine;
    EXPECT_GT(countColour(render(view), QColor(0, 0, 255), &laterLine), 50);
    EXPECT_LT(laterLine.height(), 10);  // one word on one line
    snapshot(view, "page-turn");
    view.setPage(1);
    snapshot(view, "second-page");
}

}  // namespace
