// A page as SVG: which layers become polylines and which one picture, and
// the attributes each polyline carries. The document is read back with an
// XML reader, so the checks don't hang on spacing.
#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "shell/notebooks/brushes.h"
#include "shell/notebooks/page_svg.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

// One start tag as read: the name without its namespace prefix, and the nesting depth with the
// root at 0.
struct Element {
    QString name;
    QXmlStreamAttributes attributes;
    int depth = 0;
};

std::vector<Element> elements(const QByteArray &svg)
{
    std::vector<Element> found;
    QXmlStreamReader reader(svg);
    // Goes up after each start tag and down at each end tag. The reader reports both for a
    // self-closing element such as rect, so its siblings keep the same depth.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            found.push_back({reader.name().toString(), reader.attributes(), depth++});
        else if (reader.isEndElement())
            --depth;
    }
    // A malformed document also ends the loop, so without this check a test would go on with the
    // elements found up to the error.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return found;
}

std::vector<Element> named(const std::vector<Element> &all, const QString &name)
{
    std::vector<Element> picked;
    // Document order is kept, so the tests can index the result by layer or op order.
    for (const Element &e : all)
        if (e.name == name)
            picked.push_back(e);
    return picked;
}

QString attribute(const Element &e, const char *name)
{
    // A missing attribute comes back as an empty string, the same as one that is present but
    // empty.
    return e.attributes.value(QLatin1String(name)).toString();
}

TEST(PageSvg, StartsWithTheSizedRootAndAWhitePage)
{
    const QByteArray svg = pageSvg(blankPage({1400, 2100}));
    // These checks work on raw lines, since the layout of one element a line is part of what is
    // tested. The final newline adds an empty last piece to the split, so it is checked apart with
    // endsWith.
    const QList<QByteArray> lines = svg.split('\n');
    EXPECT_EQ(lines.at(0), "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"1400\" height=\"2100\" viewBox=\"0 0 1400 2100\">");
    EXPECT_EQ(lines.at(1), "<rect width=\"1400\" height=\"2100\" fill=\"#ffffff\"/>");
    // A visible layer without ops is an empty group.
    EXPECT_EQ(lines.at(2), "<g opacity=\"1\">");
    EXPECT_EQ(lines.at(3), "</g>");
    EXPECT_EQ(lines.at(4), "</svg>");
    EXPECT_TRUE(svg.endsWith("</svg>\n"));
}

TEST(PageSvg, StrokesBecomePolylinesWithTheirBrushLook)
{
    // strokeOpacity is the text expected for the op's opacity after the brush's own factor: pencil
    // at 0.5 times 0.6 gives 0.30, the other brushes keep theirs.
    struct Case {
        const char *brush;
        float opacity;
        const char *strokeOpacity;
        const char *cap;
        bool multiply;
    } cases[] = {
        {"ink", 1.0f, "1.00", "round", false},
        {"pencil", 0.5f, "0.30", "round", false},
        {"marker", 0.8f, "0.80", "square", true},
        {"highlighter", 1.0f, "1.00", "square", true},
        {"calligraphy", 1.0f, "1.00", "round", false},
    };
    for (const Case &c : cases) {
        NotebookPage page = blankPage({300, 200});
        // The coordinates need rounding to one decimal, 10.04 to 10.0 and 20.06 to 20.1. The
        // colour's channels all differ (200 is c8, 30 is 1e), so a swapped channel would show.
        PageOp op = strokeOp(c.brush, 6, {{10.04f, 20.06f, 0.4f}, {100.0f, 50.0f, 0.8f}}, QColor(200, 30, 0xab));
        op.opacity = c.opacity;
        addOp(page, 0, op);
        const auto lines = named(elements(pageSvg(page)), "polyline");
        ASSERT_EQ(lines.size(), 1u) << c.brush;
        const Element &e = lines.front();
        EXPECT_EQ(attribute(e, "points"), "10.0,20.1 100.0,50.0") << c.brush;
        EXPECT_EQ(attribute(e, "stroke"), "#c81eab");
        EXPECT_EQ(attribute(e, "fill"), "none");
        // The pressures 0.4 and 0.8 average to 0.6. The expected width comes from brushWidth too,
        // so this pins the averaging and the two decimals, not the width rule itself.
        EXPECT_EQ(attribute(e, "stroke-width"), QString::number(brushWidth(c.brush, 6, 0.6f), 'f', 2)) << c.brush;
        EXPECT_EQ(attribute(e, "stroke-opacity"), c.strokeOpacity) << c.brush;
        EXPECT_EQ(attribute(e, "stroke-linecap"), c.cap) << c.brush;
        EXPECT_EQ(attribute(e, "stroke-linejoin"), "round");
        // For brushes that don't multiply, the empty string stands for no style attribute.
        EXPECT_EQ(attribute(e, "style"), c.multiply ? "mix-blend-mode:multiply" : "") << c.brush;
    }
}

TEST(PageSvg, EachSymmetryCopyIsAPolylineOfItsOwn)
{
    NotebookPage page = blankPage({400, 300});
    // 100 pixels at 50 apart give three points, few enough to write out in the checks below.
    PageOp op = strokeOp("ink", 4, line({20, 30}, {120, 30}, 1, 50));
    op.symmetry = 1;
    // The mirror axis is x = 200, so x becomes 400 - x (20 to 380, 70 to 330, 120 to 280) and y
    // stays.
    op.centre = QPointF(200, 150);
    addOp(page, 0, op);
    addOp(page, 0, strokeOp("highlighter", 10, line({20, 200}, {80, 200}, 1, 60)));
    const auto lines = named(elements(pageSvg(page)), "polyline");
    // Two for the mirrored stroke, the original first, and one for the highlighter, which has no
    // symmetry.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(attribute(lines[0], "points"), "20.0,30.0 70.0,30.0 120.0,30.0");
    EXPECT_EQ(attribute(lines[1], "points"), "380.0,30.0 330.0,30.0 280.0,30.0");
    EXPECT_EQ(attribute(lines[2], "stroke-linecap"), "square");
}

TEST(PageSvg, AnyOtherOpMakesTheLayerOnePicture)
{
    struct Case {
        const char *what;
        PageOp op;
    };
    // The two ops that are not strokes are built by hand, each with enough data to be applied to
    // the layer: a filled mask with its offset, and a closed lasso.
    PageOp fill;
    fill.kind = PageOp::Fill;
    fill.image = QImage(10, 10, QImage::Format_Alpha8);
    fill.image.fill(255);
    fill.offset = QPoint(5, 5);
    PageOp cut;
    cut.kind = PageOp::Cut;
    cut.lasso = QPolygonF(QRectF(0, 0, 20, 20));
    const Case cases[] = {{"eraser", strokeOp("eraser", 8, line({10, 10}, {50, 10}, 1))},
                          {"shade", strokeOp("shade", 8, line({10, 10}, {50, 10}, 1))},
                          {"brush", strokeOp("brush", 8, line({10, 10}, {50, 10}, 1))},
                          {"fill", fill},
                          {"cut", cut}};
    for (const Case &c : cases) {
        NotebookPage page = blankPage({120, 80});
        // This stroke alone would keep the layer a vector one, so the op added next is what
        // changes the result.
        addOp(page, 0, strokeOp("ink", 4, line({10, 40}, {100, 40}, 1)));
        addOp(page, 0, c.op);
        EXPECT_FALSE(isVectorLayer(page.layers.at(0))) << c.what;
        const auto all = elements(pageSvg(page));
        // The ink stroke must not appear as a polyline as well, or it would be drawn twice, once
        // inside the picture.
        EXPECT_TRUE(named(all, "polyline").empty()) << c.what;
        const auto images = named(all, "image");
        ASSERT_EQ(images.size(), 1u) << c.what;
        EXPECT_EQ(attribute(images[0], "width"), "120");
        EXPECT_EQ(attribute(images[0], "height"), "80");
        // Looked up by namespace and local name, because the attribute is written with the xlink
        // prefix.
        const QString href = images[0].attributes.value("http://www.w3.org/1999/xlink", "href").toString();
        ASSERT_TRUE(href.startsWith("data:image/png;base64,")) << c.what;
        // 22 is the length of the prefix asserted just above; what follows it is pure base64.
        const QImage decoded =
            QImage::fromData(QByteArray::fromBase64(href.mid(22).toLatin1()), "PNG");
        // PNG is lossless, so the embedded picture must equal the layer's raster exactly.
        EXPECT_EQ(maxChannelDifference(decoded, page.layers.at(0).image), 0) << c.what;
    }
}

TEST(PageSvg, HiddenLayersAreLeftOutAndOpacityIsWrittenShort)
{
    NotebookPage page = blankPage({100, 100});
    page.layers.append(page.layers.at(0));
    page.layers.append(page.layers.at(0));
    page.layers[0].opacity = 0.3f;
    page.layers[1].visible = false;
    // This stroke sits on the hidden layer and would give a polyline if that layer were written.
    addOp(page, 1, strokeOp("ink", 4, line({10, 10}, {90, 90}, 1)));
    page.layers[2].opacity = 0.05f;
    const auto all = elements(pageSvg(page));
    const auto groups = named(all, "g");
    // The groups are those of layers 0 and 2, so groups[1] below is the third layer.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(attribute(groups[0], "opacity"), "0.3");
    EXPECT_EQ(attribute(groups[1], "opacity"), "0.05");
    EXPECT_TRUE(named(all, "polyline").empty());
}

}  // namespace
