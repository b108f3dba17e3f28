// The reader's outline, links and content box with a real engine (our
// stand-in on poppler), on a PDF put together here object by object: a
// bookmark tree ten levels deep, links into the document and out of it
// (web addresses at the length bound), and pages whose content sits at
// known places.
#include <gtest/gtest.h>

#include <QRectF>
#include <QVariantMap>

#include <string>
#include <vector>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// Objects: 1 catalog, 2 page tree, 3-5 pages of 200 x 300 points, 6
// outline root, 7-8 page contents, 9-14 links of page 1, 15-24 a chain of
// bookmarks ten deep, 25-28 further top-level bookmarks.
std::string navigationPdf(const std::string &longUri, const std::string &tooLongUri)
{
    std::vector<std::string> o(28);
    auto at = [&](int object) -> std::string & { return o[std::size_t(object - 1)]; };
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300]";
    at(1) = "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>";
    at(2) = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    at(3) = page + " /Contents 7 0 R /Annots [9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>";
    at(4) = page + " /Contents 8 0 R >>";
    at(5) = page + " >>";
    at(6) = "<< /Type /Outlines /First 15 0 R /Last 28 0 R /Count 4 >>";
    at(7) = samplepdf::stream("0 g 40 200 60 50 re f");
    at(8) = samplepdf::stream("0 g 50 280 100 20 re f");  // touches the top edge
    const std::string link = "<< /Type /Annot /Subtype /Link /Border [0 0 0] ";
    at(9) = link + "/Rect [10 20 60 50] /Dest [4 0 R /Fit] >>";
    at(10) = link + "/Rect [100 200 150 250] /A << /S /URI /URI (https://example.org/a) >> >>";
    at(11) = link + "/Rect [0 0 10 10] /A << /S /URI /URI (" + longUri + ") >> >>";
    at(12) = link + "/Rect [20 0 30 10] /A << /S /URI /URI (" + tooLongUri + ") >> >>";
    at(13) = link + "/Rect [40 0 50 10] /Dest [9 /Fit] >>";  // the tenth page of three
    at(14) = link + "/Rect [150 0 200 30] /A << /S /GoTo /D [5 0 R /Fit] >> >>";
    for (int level = 0; level < 10; ++level) {
        const int self = 15 + level;
        std::string item = "<< /Title (Level " + std::to_string(level) + ") /Parent " + ref(level ? self - 1 : 6) +
                           " /Dest [4 0 R /Fit]";
        if (level < 9)
            item += " /First " + ref(self + 1) + " /Last " + ref(self + 1) + " /Count 1";
        if (level == 0)
            item += " /Next 25 0 R";
        at(self) = item + " >>";
    }
    at(25) = "<< /Title (No target) /Parent 6 0 R /Prev 15 0 R /Next 26 0 R >>";
    at(26) = "<< /Title (   ) /Parent 6 0 R /Prev 25 0 R /Next 28 0 R /First 27 0 R /Last 27 0 R /Count 1 >>";
    at(27) = "<< /Title (Child of blank) /Parent 26 0 R /Dest [3 0 R /Fit] >>";
    at(28) = "<< /Title (  Two \\t words\\n here ) /Parent 6 0 R /Prev 26 0 R /A << /S /GoTo /D [5 0 R /Fit] >> >>";
    return samplepdf::fromObjects(o);
}

// Bytes with the terminating zero: n - 1 characters.
std::string uriOfBytes(std::size_t n) { return "https://example.org/" + std::string(n - 1 - 20, 'a'); }

QVariantMap entry(const char *title, int page, int level)
{
    return {{"title", QString::fromUtf8(title)}, {"page", page}, {"level", level}};
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pdfiumApi().ok) << "VESK_PDFIUM must name the stand-in";
        longUri = uriOfBytes(8191);
        const std::string path = dir.file("nav.pdf");
        writeFile(path, navigationPdf(longUri, uriOfBytes(8192)));
        item.setSource(QString::fromStdString(path));
        ASSERT_EQ(item.error(), QString());
        ASSERT_EQ(item.pageCount(), 3);
    }
    TempDir dir;
    PdfDocument item;
    std::string longUri;
};

TEST_F(Navigation, OutlineListsNineLevelsInDocumentOrder)
{
    QVariantList expected;
    for (int level = 0; level <= 8; ++level)
        expected.append(entry(("Level " + std::to_string(level)).c_str(), 1, level));
    expected.append(entry("No target", -1, 0));
    expected.append(entry("Child of blank", 0, 1));  // its parent's title is blank
    expected.append(entry("Two words here", 2, 0));  // through a go-to action
    EXPECT_EQ(item.outline(), expected);
}

TEST_F(Navigation, OutlineLooksAtNoMoreThan4999Bookmarks)
{
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
    const int count = 5100, first = 5;
    o.push_back("<< /Type /Outlines /First " + ref(first) + " /Last " + ref(first + count - 1) + " /Count " +
                std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i) {
        std::string item = "<< /Title (B" + std::to_string(i) + ") /Parent 4 0 R";
        if (i > 0)
            item += " /Prev " + ref(first + i - 1);
        if (i + 1 < count)
            item += " /Next " + ref(first + i + 1);
        o.push_back(item + " >>");
    }
    const std::string path = dir.file("many.pdf");
    writeFile(path, samplepdf::fromObjects(o));
    item.setSource(QString::fromStdString(path));
    const QVariantList outline = item.outline();
    ASSERT_EQ(outline.size(), 4999);
    EXPECT_EQ(outline.last().toMap().value("title"), QStringLiteral("B4998"));

    const std::string plain = dir.file("plain.pdf");
    ASSERT_TRUE(samplepdf::write(QString::fromStdString(plain), {{{100, 100}, Qt::red, {}}}));
    item.setSource(QString::fromStdString(plain));
    EXPECT_EQ(item.outline(), QVariantList());
}

// Page 1 in a 500 x 600 view: scale 2, 400 pixels wide from x = 50.
TEST_F(Navigation, LinksInViewPixels)
{
    auto area = [](int x, int y, int w, int h) { return QVariantMap{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; };
    auto with = [](QVariantMap map, const char *key, const QVariant &value) {
        map.insert(QString::fromLatin1(key), value);
        return map;
    };
    const QVariantList expected{
        with(area(70, 500, 100, 60), "page", 1),
        with(area(250, 100, 100, 100), "uri", QStringLiteral("https://example.org/a")),
        with(area(50, 580, 20, 20), "uri", QString::fromStdString(longUri)),  // 8191 bytes: still listed
        // 8192 bytes and a page beyond the last are left out.
        with(area(350, 540, 100, 60), "page", 2),
    };
    const QVariantList links = item.links(0, 500, 600);
    ASSERT_EQ(links.size(), expected.size());
    for (qsizetype i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(links[i].toMap(), expected[i].toMap());
    }
    EXPECT_EQ(item.links(1, 500, 600), QVariantList());
    EXPECT_EQ(item.links(3, 500, 600), QVariantList());
    EXPECT_EQ(item.links(0, 0, 600), QVariantList());
    EXPECT_EQ(item.links(0, 1e12, 1e12).size(), expected.size()) << "a view of any size is safe";
}

TEST_F(Navigation, ContentBox)
{
    auto expectBox = [](const QRectF &found, const QRectF &expected) {
        // One pixel of the quarter-size render is four view pixels.
        EXPECT_NEAR(found.x(), expected.x(), 4.1);
        EXPECT_NEAR(found.y(), expected.y(), 4.1);
        EXPECT_NEAR(found.width(), expected.width(), 8.1);
        EXPECT_NEAR(found.height(), expected.height(), 8.1);
    };
    // Page 1's square spans view x 130 .. 250 and y 100 .. 200; 12 more on
    // every side.
    expectBox(item.contentBox(0, 500, 600), QRectF(118, 88, 144, 124));
    // Page 2's bar touches the top edge: its margin there is clipped away.
    const QRectF top = item.contentBox(1, 500, 600);
    EXPECT_EQ(top.y(), 0);
    expectBox(top, QRectF(138, 0, 224, 52));
    EXPECT_EQ(item.contentBox(2, 500, 600), QRectF()) << "a blank page";
    EXPECT_EQ(item.contentBox(0, 7, 600), QRectF());
    EXPECT_EQ(item.contentBox(3, 500, 600), QRectF());
    EXPECT_EQ(item.contentBox(0, 1e12, 1e12), QRectF()) << "too large to render";
}

}  // namespace
