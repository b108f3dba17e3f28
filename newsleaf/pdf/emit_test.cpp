/*
 * Checks the PDF output at two levels: the number and string helpers directly, and complete files
 * through Write. Each file is captured in memory and read back the way a PDF reader would, from
 * the startxref line at the end to the cross-reference table and on to the objects. The tests then
 * look up objects by their fixed numbers and compare text, inflate streams, or match page
 * operators. Because the read-back has expectations of its own, a broken table or trailer fails
 * whichever test wrote the file.
 */
#include "newsleaf/pdf/emit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <regex>

#include <fmt/format.h>

#include "newsleaf/fonts/go_fonts.h"
#include "newsleaf/imgcache/image.h"
#include "newsleaf/pdf/pdf.h"

namespace newsleaf::pdf {
namespace {

// Encodes a plain picture with every sample set to 90. Tests that need the expected bytes call it
// again with the same size.
std::string jpeg(int width, int height)
{
    imgcache::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3), 90)};
    auto encoded = imgcache::encodeJpeg(image, 85);
    EXPECT_TRUE(encoded);
    return encoded.value_or("");
}

std::string inflate(std::string_view data)
{
    std::string out(1 << 20, '\0');
    for (;;) {
        // uncompress overwrites size, so it is set again for each attempt. The unpacked length is
        // not known beforehand: the buffer starts at 1 MiB and doubles while zlib reports it too
        // small.
        uLongf size = out.size();
        const int status = uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                                      reinterpret_cast<const Bytef *>(data.data()), data.size());
        if (status == Z_BUF_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        EXPECT_EQ(status, Z_OK);
        out.resize(size);
        return out;
    }
}

// A written file read back through its cross-reference table.
struct Parsed {
    std::string bytes;
    // Byte offset of each object by its number, without the free entry 0.
    std::map<int, std::size_t> offsets;
    // The count from the table header, which includes entry 0, so the highest object number is
    // size - 1.
    int size = 0;

    std::string object(int number) const
    {
        // An object's text runs from its "N 0 obj" line up to, but not including, endobj. A number
        // absent from the table makes at() throw.
        const std::size_t at = offsets.at(number);
        const std::size_t end = bytes.find("endobj\n", at);
        return bytes.substr(at, end - at);
    }
    // The dictionary text of a stream object, and its data.
    std::pair<std::string, std::string> stream(int number) const
    {
        const std::string text = object(number);
        const std::size_t open = text.find("\nstream\n");
        std::smatch length;
        const std::string dictionary = text.substr(0, open);
        // The pattern requires Length to be the last entry. The space after the name keeps it from
        // matching Length1 in the font files.
        EXPECT_TRUE(std::regex_search(dictionary, length, std::regex(R"(/Length (\d+) >>$)"))) << dictionary;
        const std::size_t n = std::stoul(length[1]);
        // "\nstream\n" is 8 characters long, so the data starts at open + 8. Exactly the endstream
        // line must remain after n bytes, which proves that Length is right.
        EXPECT_EQ(text.substr(open + 8 + n), "\nendstream\n") << number;
        return {dictionary, text.substr(open + 8, n)};
    }
    std::string inflated(int number) const { return inflate(stream(number).second); }
};

Parsed parse(std::string bytes)
{
    Parsed p;
    p.bytes = std::move(bytes);
    // Searches from the back, since the valid startxref is the last one. The 10 added below is the
    // length of "startxref\n", and stoul stops at the line feed after the number.
    const std::size_t tail = p.bytes.rfind("startxref\n");
    EXPECT_NE(tail, std::string::npos);
    const std::size_t xref = std::stoul(p.bytes.substr(tail + 10));
    EXPECT_EQ(p.bytes.compare(xref, 5, "xref\n"), 0);
    std::smatch head;
    const std::string table = p.bytes.substr(xref);
    EXPECT_TRUE(std::regex_search(table, head, std::regex("^xref\n0 (\\d+)\n0000000000 65535 f \n")));
    p.size = std::stoi(head[1]);
    // The match covers the header and the free entry, so this is where the entry of object 1
    // begins.
    std::size_t line = xref + head.length(0);
    // Entries are read in steps of 20 bytes, so one of another length would shift all that follow
    // and fail the pattern.
    for (int i = 1; i < p.size; ++i, line += 20) {
        const std::string entry = p.bytes.substr(line, 20);
        EXPECT_TRUE(std::regex_match(entry, std::regex("\\d{10} 00000 n \n"))) << entry;
        p.offsets[i] = std::stoul(entry.substr(0, 10));
    }
    // Compares everything to the end of the file, so stray bytes after the end marker fail too.
    EXPECT_EQ(p.bytes.substr(line), "trailer\n<< /Size " + std::to_string(p.size) +
                                        " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) +
                                        "\n%%EOF\n");
    return p;
}

struct Written {
    int pages = 0;
    Parsed pdf;
};

// Writes an article into memory and parses the result. A width of zero selects the large page, and
// the output function appends, so it would also cope with bytes arriving in several pieces.
Written write(const Article &article, double width = 0, double height = 0, const PictureSource &pictures = {})
{
    std::string out;
    auto pages = Write(
        [&](std::string_view bytes) {
            out.append(bytes);
            return vesk::base::Result<void>{};
        },
        article, width, height, pictures);
    EXPECT_TRUE(pages) << (pages ? "" : pages.error().message());
    return {pages.value_or(0), parse(out)};
}

Article sample()
{
    // The title has a two-byte letter and a character beyond the Basic Multilingual Plane. The
    // blocks cover a heading, text with a character the font lacks, and pictures with and without
    // a caption.
    Article a;
    a.Title = "Caf\xc3\xa9 news \xf0\x9f\x93\xb0 today";
    a.Source = "BBC";
    a.Link = "https://example.org/story";
    a.Blocks = {{true, "", "A heading"},
                {false, "", "Some text \xf0\x9f\x98\x80 here."},
                {false, "https://img/1", "First caption"},
                {false, "https://img/2", ""}};
    a.Note = "A note.";
    return a;
}

TEST(F2, DropsZerosOnlyAfterThePoint)
{
    // 10, 100 and 1000000 would lose digits if zeros were stripped without regard to the point.
    // Values on both sides of zero that round to it must give a plain "0", while -0.5 keeps its
    // sign.
    const std::pair<double, const char *> cases[] = {
        {12.5, "12.5"}, {509, "509"},   {10, "10"},     {100, "100"},   {1000000, "1000000"}, {0, "0"},
        {0.001, "0"},   {-0.001, "0"},  {-12, "-12"},   {0.33, "0.33"}, {0.106, "0.11"},     {208.5, "208.5"},
        {1.6, "1.6"},   {-0.5, "-0.5"}, {679.0, "679"}, {20.05, "20.05"},
    };
    for (const auto &[value, want] : cases)
        EXPECT_EQ(f2(value), want) << value;
}

TEST(PdfString, IsUtf16HexWithoutAstralCharacters)
{
    // Empty text still gets the byte-order mark. U+FFFF is the last character kept, and U+1F4F0
    // disappears without a substitute.
    const std::pair<std::u32string, const char *> cases[] = {
        {U"", "<FEFF>"},
        {U"News", "<FEFF004E006500770073>"},
        {U"Caf\u00e9 \u2014", "<FEFF00430061006600E900202014>"},
        {U"a\U0001F4F0b", "<FEFF00610062>"},
        {U"\uFFFF", "<FEFFFFFF>"},
    };
    for (const auto &[text, want] : cases)
        EXPECT_EQ(pdfString(text), want);
}

TEST(Write, CrossReferencesPointAtEveryObject)
{
    // The two pictures get different widths, 64 and 32, chosen by the last character of their
    // link.
    const Written w = write(sample(), 0, 0, [](const std::string &image) {
        return Picture{jpeg(image.ends_with("1") ? 64 : 32, 24), image.ends_with("1") ? 64 : 32, 24};
    });
    ASSERT_EQ(w.pages, 1);
    EXPECT_EQ(w.pdf.bytes.substr(0, 15), "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    // 1-3, five per font, two pictures, one page and its contents.
    EXPECT_EQ(w.pdf.size, 1 + 3 + 15 + 2 + 2);
    std::size_t previous = 0;
    for (const auto &[number, offset] : w.pdf.offsets) {
        // The 7 is the length of " 0 obj\n". Each offset must land exactly on the header of its
        // own object.
        EXPECT_EQ(w.pdf.bytes.compare(offset, std::to_string(number).size() + 7, std::to_string(number) + " 0 obj\n"),
                  0)
            << number;
        // The map iterates by number, so growing offsets mean the objects lie in the file in
        // increasing number.
        EXPECT_GT(offset, previous) << number;
        previous = offset;
    }
    EXPECT_EQ(w.pdf.object(1), "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n");
    EXPECT_EQ(w.pdf.object(2), "2 0 obj\n<< /Type /Pages /Kids [21 0 R] /Count 1 >>\n");
    // The newspaper character is left out of the title, so the spaces around it meet as 00200020.
    // The date is matched by shape only, since it changes with each run.
    EXPECT_TRUE(std::regex_match(
        w.pdf.object(3),
        std::regex("3 0 obj\n<< /Title <FEFF00430061006600E90020006E006500770073002000200074"
                   "006F006400610079> /Producer \\(News Leaf\\) /CreationDate \\(D:20\\d{12}Z\\) >>\n")))
        << w.pdf.object(3);
}

TEST(Write, FontsAreEmbeddedWholeWithTheirMaps)
{
    const Written w = write(sample());
    const struct {
        // The first of the font's five object numbers. They step by five from 4, and the checks
        // below use k + 1 to k + 4 for the parts.
        int k;
        const char *name;
        std::span<const unsigned char> ttf;
        int flags;
        int angle;
    } fonts[] = {{4, "GoRegular", fonts::goRegular(), 32, 0},
                 {9, "GoBold", fonts::goBold(), 32, 0},
                 {14, "GoItalic", fonts::goItalic(), 96, -12}};
    for (const auto &f : fonts) {
        EXPECT_EQ(w.pdf.object(f.k), fmt::format("{} 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding "
                                                 "/Identity-H /DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>\n",
                                                 f.k, f.name, f.k + 1, f.k + 4));
        EXPECT_NE(w.pdf.object(f.k + 1).find(fmt::format("/FontDescriptor {} 0 R /CIDToGIDMap /Identity /DW 500 /W [",
                                                         f.k + 2)),
                  std::string::npos);
        const std::string descriptor = w.pdf.object(f.k + 2);
        EXPECT_NE(descriptor.find(fmt::format("/Flags {} /FontBBox [", f.flags)), std::string::npos) << descriptor;
        EXPECT_NE(descriptor.find(fmt::format("/ItalicAngle {} /Ascent ", f.angle)), std::string::npos);
        EXPECT_NE(descriptor.find(fmt::format("/StemV 80 /FontFile2 {} 0 R >>", f.k + 3)), std::string::npos);

        const auto [dictionary, data] = w.pdf.stream(f.k + 3);
        // Length1 is the plain size of the font file and Length the compressed one, so both are
        // checked against separate sources.
        EXPECT_TRUE(dictionary.ends_with(fmt::format("<< /Length1 {} /Filter /FlateDecode /Length {} >>",
                                                     f.ttf.size(), data.size())))
            << dictionary;
        // Equality with the complete font file shows that nothing was cut from it.
        EXPECT_EQ(inflate(data), std::string(reinterpret_cast<const char *>(f.ttf.data()), f.ttf.size()));
        // The two spaces after the brackets come from the empty entries argument, to which the
        // filter is appended with a space of its own.
        EXPECT_TRUE(w.pdf.stream(f.k + 4).first.ends_with("<<  /Filter /FlateDecode /Length " +
                                                          std::to_string(w.pdf.stream(f.k + 4).second.size()) + " >>"));
        const std::string cmap = w.pdf.inflated(f.k + 4);
        EXPECT_TRUE(cmap.starts_with("/CIDInit /ProcSet findresource begin 12 dict begin begincmap"));
        EXPECT_TRUE(cmap.ends_with("endcmap CMapName currentdict /CMap defineresource pop end end"));
    }
}

TEST(Write, ToUnicodeAndWidthsCoverTheGlyphsDrawn)
{
    Article a = sample();
    // More than a hundred distinct characters in one font: two groups.
    std::string many;
    for (char32_t c = 0x391; c <= 0x3A9; ++c)  // Greek capitals
        if (c != 0x3A2) {
            // Encodes the character as two UTF-8 bytes by hand: U+0391 gives 0xCE and then 0x91.
            many += static_cast<char>(0xC0 | (c >> 6));
            many += static_cast<char>(0x80 | (c & 0x3F));
        }
    for (char c = 'a'; c <= 'z'; ++c)
        many += c;
    for (char c = 'A'; c <= 'Z'; ++c)
        many += c;
    for (char c = '0'; c <= '9'; ++c)
        many += c;
    for (char32_t c = 0xC0; c <= 0xDE; ++c) {
        many += static_cast<char>(0xC0 | (c >> 6));
        many += static_cast<char>(0x80 | (c & 0x3F));
    }
    a.Blocks = {{false, "", many}};
    const Written w = write(a);
    // Object 8 is the Unicode map of the regular font, which starts at 4. Its widths are in object
    // 5.
    const std::string cmap = w.pdf.inflated(8);
    std::smatch group;
    std::vector<int> sizes;
    const std::regex groupStart("(\\d+) beginbfchar\n");
    for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), groupStart);
         it != std::sregex_iterator(); ++it)
        sizes.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 100);
    EXPECT_GT(sizes[1], 0);

    // Every mapped glyph is drawn on the page and has its width listed.
    std::map<std::string, std::string> mapped;
    // The codespace range line also holds two hex numbers, but text follows them before the line
    // feed, so it does not match.
    const std::regex pair("<([0-9A-F]{4})> <([0-9A-F]{4})>\n");
    for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), pair);
         it != std::sregex_iterator(); ++it)
        mapped[(*it)[1]] = (*it)[2];
    // A glyph listed twice would collapse in the map and make this sum too large.
    EXPECT_EQ(static_cast<int>(mapped.size()), sizes[0] + sizes[1]);
    EXPECT_EQ(std::count_if(mapped.begin(), mapped.end(), [](const auto &m) { return m.second == "03A9"; }), 1);
    EXPECT_EQ(std::count_if(mapped.begin(), mapped.end(), [](const auto &m) { return m.second == "0061"; }), 1);
    const std::string widths = w.pdf.object(5);
    for (const auto &[glyph, character] : mapped)
        EXPECT_NE(widths.find(fmt::format("{} [", std::stoi(glyph, nullptr, 16))), std::string::npos) << glyph;
    // The last object is the contents of the last page, so this check expects the article to fit
    // on one page.
    const std::string page = w.pdf.inflated(w.pdf.size - 1);
    for (const auto &[glyph, character] : mapped)
        EXPECT_NE(page.find(glyph), std::string::npos) << glyph;
}

TEST(Write, PagesDrawWithTheSharedResources)
{
    Article a = sample();
    a.Title = "Plain";
    const Written w = write(a, 0, 0, [](const std::string &image) { return Picture{jpeg(40, 20), 40, 20}; });
    const std::string resources = "/Resources << /Font << /F0 4 0 R /F1 9 0 R /F2 14 0 R >> /XObject << /Im0 19 0 R "
                                  "/Im1 20 0 R >> >>";
    // With pictures at 19 and 20, the page is object 21 and its contents 22. The box is the large
    // page, chosen by the zero width.
    EXPECT_EQ(w.pdf.object(21),
              "21 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 509 679] " + resources + " /Contents 22 0 R >>\n");
    const std::string content = w.pdf.inflated(22);
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::size_t at = 0;
        // Only lines ended by a line feed are collected; the check below that the contents end
        // with one makes sure none is missed.
        for (std::size_t end; (end = content.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(content.substr(at, end - at));
        return out;
    }();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(content.ends_with("\n"));
    // The masthead, in the accent colour at its baseline 57 below the top.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("BT 0.65 0.11 0.11 rg /F1 8 Tf 46 622 Td <([0-9A-F]{4}){9}> Tj ET")))
        << lines[0];
    // The short rule, top at 121: its foot at 679 - 121 - 1.6.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "0.65 0.11 0.11 rg 46 556.4 48 1.6 re f"), lines.end());
    // 40 pixels make 30 points; the first picture sits below the heading and the text.
    std::smatch picture;
    ASSERT_TRUE(std::regex_search(content, picture, std::regex("q 30 0 0 15 46 ([0-9.]+) cm /Im0 Do Q\n")));
    // Both pictures have the same size and left edge, so differing first and last positions prove
    // that two were placed.
    EXPECT_NE(content.find("q 30 0 0 15 46 "), content.rfind("q 30 0 0 15 46 "));
    EXPECT_NE(content.find("/Im1 Do Q\n"), std::string::npos);
    // Drawing a text skips what the font lacks: "Some text 😀 here." draws 16 glyphs.
    EXPECT_TRUE(std::regex_search(content, std::regex("/F0 11 Tf 46 [0-9.]+ Td <([0-9A-F]{4}){16}> Tj ET")));

    const auto [dictionary, data] = w.pdf.stream(19);
    EXPECT_EQ(dictionary, "19 0 obj\n<< /Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
                              std::to_string(data.size()) + " >>");
    // The stored data must equal a fresh encoding of the same picture, which shows that the JPEG
    // passed through unchanged.
    EXPECT_EQ(data, jpeg(40, 20));
}

TEST(Write, ZeroWidthSelectsTheLargePage)
{
    const struct {
        double w, h;
        const char *box;
    } cases[] = {{0, 0, "[0 0 509 679]"}, {0, 100, "[0 0 509 679]"}, {260, 462, "[0 0 260 462]"}, {612.5, 792, "[0 0 612.5 792]"}};
    // A width of zero selects the large page even when a height is given. 612.5 shows that a
    // fraction survives into the page box.
    for (const auto &c : cases) {
        const Written w = write(sample(), c.w, c.h);
        // Pages and contents alternate at the end of the file, so size - 2 is the last page
        // object.
        EXPECT_NE(w.pdf.object(w.pdf.size - 2).find(std::string("/MediaBox ") + c.box), std::string::npos) << c.box;
    }
}

TEST(Write, LongArticlesNumberTheirPages)
{
    Article a = sample();
    a.Blocks.clear();
    // Every tenth block is a heading, starting with the first; the others are paragraphs.
    for (int i = 0; i < 60; ++i)
        a.Blocks.push_back({i % 10 == 0, "", "Paragraph " + std::to_string(i) + " of the story, long enough to wrap."});
    const Written w = write(a, 260, 462);
    ASSERT_GT(w.pages, 2);
    // Without pictures the pages start at 19, after entry 0 and 18 fixed objects. Three pages
    // would give a size of 25 and the page objects 19, 21 and 23.
    EXPECT_EQ(w.pdf.size, 19 + 2 * w.pages);
    std::string kids;
    for (int i = 0; i < w.pages; ++i)
        kids += (i ? " " : "") + std::to_string(19 + 2 * i) + " 0 R";
    EXPECT_EQ(w.pdf.object(2), fmt::format("2 0 obj\n<< /Type /Pages /Kids [{}] /Count {} >>\n", kids, w.pages));
    for (int i = 0; i < w.pages; ++i)
        EXPECT_NE(w.pdf.object(19 + 2 * i).find(fmt::format("/Contents {} 0 R", 20 + 2 * i)), std::string::npos);
}

TEST(Write, TheOutputsFailureIsTheResult)
{
    int calls = 0;
    auto pages = Write(
        [&](std::string_view) {
            ++calls;
            return vesk::base::Result<void>(vesk::base::Error::other("No space left on device"));
        },
        sample(), 0, 0, {});
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().message(), "No space left on device");
    // The output function is called once, fails, and must not be tried again; its message reaches
    // the caller unchanged.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace newsleaf::pdf
