/*
 * Turns laid-out pages into the bytes of a PDF. Page drawing comes first and fills each font's
 * table of used glyphs, which the font objects then read for their widths and Unicode maps. Object
 * numbers are worked out before anything is written, so objects can refer to ones that come later.
 * The writer appends each object to one buffer and notes where it starts, and the closing
 * cross-reference table is built from those offsets. A failed compression ends the run with an
 * error and no partial file.
 */
#include "newsleaf/pdf/emit.h"

#include <zlib.h>

#include <date/date.h>
#include <fmt/format.h>

namespace newsleaf::pdf {
namespace {

using vesk::base::Error;
using vesk::base::Result;

// Objects 1 to 3 are the catalog, page tree and document information. The three fonts take 4 to
// 18, five each, so pictures start at 4 + 3 * 5 = 19.
constexpr int kFirstFontObject = 4;
constexpr int kObjectsPerFont = 5;
constexpr int kFirstPictureObject = kFirstFontObject + 3 * kObjectsPerFont;

Result<std::string> deflate(std::string_view data)
{
    // compressBound gives the worst-case size, so the buffer cannot be too small. compress2 then
    // overwrites size with the real length, to which the string is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return Error::other("Could not compress the PDF's contents.");
    out.resize(size);
    return out;
}

// The output buffer and where each object starts in it.
class Writer {
public:
    // Takes the highest object number to be written. The extra slot is for entry 0, the head of
    // the free list. The table does not grow, so no larger number may be passed later.
    explicit Writer(int objects) : offsets_(static_cast<std::size_t>(objects) + 1, 0)
    {
        // The bytes above 0x7F in the second line mark the file as binary to programs that judge
        // it by its start.
        out_ = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    }

    void obj(int number, std::string_view text)
    {
        offsets_[number] = out_.size();
        out_ += fmt::format("{} 0 obj\n{}\nendobj\n", number, text);
    }
    void stream(int number, std::string entries, std::string_view data)
    {
        offsets_[number] = out_.size();
        // Length counts the data alone; the line feed added before endstream is not part of it.
        out_ += fmt::format("{} 0 obj\n<< {} /Length {} >>\nstream\n", number, entries, data.size());
        out_ += data;
        out_ += "\nendstream\nendobj\n";
    }
    Result<void> compressedStream(int number, std::string entries, std::string_view data)
    {
        auto packed = deflate(data);
        if (!packed)
            return std::move(packed).error();
        stream(number, std::move(entries) + " /Filter /FlateDecode", *packed);
        return {};
    }

    // Callable only on an expiring writer because it moves the buffer out. Every number from 1 up
    // must have been written by then, or its entry would still hold offset 0.
    std::string finish() &&
    {
        const std::size_t xref = out_.size();
        out_ += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size());
        // Each entry must be exactly 20 bytes, counting the space before the line feed, because
        // readers find entry n by multiplying.
        for (std::size_t i = 1; i < offsets_.size(); ++i)
            out_ += fmt::format("{:010} 00000 n \n", offsets_[i]);
        out_ += fmt::format("trailer\n<< /Size {} /Root 1 0 R /Info 3 0 R >>\nstartxref\n{}\n%%EOF\n",
                            offsets_.size(), xref);
        return std::move(out_);
    }

private:
    std::string out_;
    std::vector<std::size_t> offsets_;
};

std::string colour(const Rgb &c)
{
    return fmt::format("{} {} {}", f2(c.r), f2(c.g), f2(c.b));
}

// Layout measures y downwards from the top edge, while PDF measures upwards from the bottom, so
// each y is subtracted from the page height. Must run for every page before writeFont, which
// depends on the glyphs recorded here.
std::string content(const Page &page, const Geometry &g, Fonts &fonts)
{
    std::string out;
    for (const Op &op : page) {
        switch (op.kind) {
        case 't': {
            Font &font = fonts[op.f];
            std::string glyphs;
            for (char32_t c : op.s) {
                const Glyph glyph = font.glyph(c);
                // Glyph 0 means the font lacks the character; it is neither drawn nor recorded, so
                // the rest of the text closes up.
                if (glyph.id == 0)
                    continue;
                // If two characters share a glyph, the one drawn last is what copied text will
                // show.
                font.used[glyph.id] = c;
                glyphs += fmt::format("{:04X}", glyph.id);
            }
            // For text y is the baseline, so only y is subtracted: 57 on a page 679 high gives
            // 622. Identity-H reads four hex digits per glyph.
            out += fmt::format("BT {} rg /F{} {} Tf {} {} Td <{}> Tj ET\n", colour(op.col), op.f, f2(op.size),
                               f2(op.x), f2(g.height - op.y), glyphs);
            break;
        }
        case 'r':
            // Here y is the top edge but PDF wants the lower one, so the height goes off as well:
            // 679 - 121 - 1.6 = 556.4.
            out += fmt::format("{} rg {} {} {} {} re f\n", colour(op.col), f2(op.x), f2(g.height - op.y - op.h),
                               f2(op.w), f2(op.h));
            break;
        case 'i':
            // An image is drawn as a unit square, which cm scales and moves into place. The q and
            // Q pair keeps that matrix from affecting later operations.
            out += fmt::format("q {} 0 0 {} {} {} cm /Im{} Do Q\n", f2(op.w), f2(op.h), f2(op.x),
                               f2(g.height - op.y - op.h), op.img);
            break;
        }
    }
    return out;
}

std::string toUnicode(const Font &font)
{
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 "
        "begincodespacerange <0000> <FFFF> endcodespacerange\n";
    auto glyph = font.used.begin();
    while (glyph != font.used.end()) {
        // A bfchar block may hold at most 100 entries, so 130 glyphs become blocks of 100 and 30.
        // A font that drew nothing gets no block.
        const std::size_t group = std::min<std::size_t>(100, std::distance(glyph, font.used.end()));
        cmap += fmt::format("{} beginbfchar\n", group);
        for (std::size_t i = 0; i < group; ++i, ++glyph) {
            // Four hex digits cannot hold a character beyond U+FFFF, so the replacement character
            // stands in for it.
            const char32_t c = glyph->second > 0xFFFF ? 0xFFFD : glyph->second;
            cmap += fmt::format("<{:04X}> <{:04X}>\n", glyph->first, static_cast<unsigned>(c));
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap CMapName currentdict /CMap defineresource pop end end";
    return cmap;
}

// Writes the five objects k to k + 4: the font, its descendant, the descriptor, the font file and
// the Unicode map. The cross-references between them rely on this order.
Result<void> writeFont(Writer &w, int k, Font &font)
{
    w.obj(k, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H /DescendantFonts "
                         "[{} 0 R] /ToUnicode {} 0 R >>",
                         font.name, k + 1, k + 4));
    // Only glyphs that were drawn get a width, as pairs like "36 [667]"; the others fall back to
    // the default of 500.
    std::string widths;
    for (const auto &[id, character] : font.used)
        widths += fmt::format("{} [{}] ", id, f2(font.glyph(character).advance));
    w.obj(k + 1, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << /Registry "
                             "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor {} 0 R /CIDToGIDMap "
                             "/Identity /DW 500 /W [{}] >>",
                             font.name, k + 2, widths));
    w.obj(k + 2, fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [{} {} {} {}] /ItalicAngle "
                             "{} /Ascent {} /Descent {} /CapHeight {} /StemV 80 /FontFile2 {} 0 R >>",
                             font.name, font.ital ? 96 : 32, f2(font.bbox[0]), f2(font.bbox[1]), f2(font.bbox[2]),
                             f2(font.bbox[3]), font.ital ? -12 : 0, f2(font.asc), f2(font.desc), f2(0.7 * font.asc),
                             k + 3));
    // The font file goes in whole, not cut down to the used glyphs. Length1 is its size before
    // compression.
    const std::string_view file(reinterpret_cast<const char *>(font.ttf.data()), font.ttf.size());
    if (auto written = w.compressedStream(k + 3, fmt::format("/Length1 {}", file.size()), file); !written)
        return written;
    return w.compressedStream(k + 4, "", toUnicode(font));
}

}  // namespace

std::string f2(double value)
{
    std::string s = fmt::format("{:.2f}", value);
    // Only digits after a point may be dropped: "100.00" becomes "100", not "1". The point also
    // stops the loop, and -0.001 passes through "-0.00" to "-0".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // What rounds to zero is written as zero, whatever its sign.
    if (s.empty() || s == "-" || s == "-0")
        return "0";
    return s;
}

std::string pdfString(std::u32string_view text)
{
    // Hex digits need no escaping, so brackets or backslashes in a title cannot end the string
    // early.
    std::string out = "<FEFF";
    for (char32_t c : text)
        if (c <= 0xFFFF)
            out += fmt::format("{:04X}", static_cast<unsigned>(c));
    out += '>';
    return out;
}

Result<std::string> emit(const Laid &laid, const Geometry &g, Fonts &fonts, const std::string &title,
                         std::chrono::system_clock::time_point created)
{
    // The pages first: drawing them records the glyphs the fonts must map.
    std::vector<std::string> contents;
    contents.reserve(laid.pages.size());
    for (const Page &page : laid.pages)
        contents.push_back(content(page, g, fonts));

    const int pictures = static_cast<int>(laid.pictures.size());
    // Each page takes two numbers, itself and then its contents. With two pictures and one page,
    // the page is 21, its contents 22, and the writer is sized for 21 + 2 - 1 = 22.
    const int firstPage = kFirstPictureObject + pictures;
    const int pages = static_cast<int>(laid.pages.size());
    Writer w(firstPage + 2 * pages - 1);

    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += fmt::format("{}{} 0 R", i ? " " : "", firstPage + 2 * i);
    w.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.obj(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));

    // floor rounds down even for times before 1970, where a plain cast would round towards zero
    // and leave a negative time of day. The date is in UTC, hence the Z.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(created);
    const auto day = std::chrono::floor<date::days>(seconds);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss time{seconds - day};
    w.obj(3, fmt::format("<< /Title {} /Producer (News Leaf) /CreationDate (D:{:04}{:02}{:02}{:02}{:02}{:02}Z) >>",
                         pdfString(toUtf32(title)), static_cast<int>(ymd.year()),
                         static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                         time.hours().count(), time.minutes().count(), time.seconds().count()));

    std::string fontResources;
    for (int i = 0; i < 3; ++i) {
        const int k = kFirstFontObject + kObjectsPerFont * i;
        fontResources += fmt::format("{}/F{} {} 0 R", i ? " " : "", i, k);
        if (auto written = writeFont(w, k, fonts[i]); !written)
            return written.error();
    }

    std::string pictureResources;
    for (int i = 0; i < pictures; ++i) {
        const Picture &p = laid.pictures[static_cast<std::size_t>(i)];
        // The index in the name is the position in laid.pictures, which is the number content
        // writes after /Im.
        pictureResources += fmt::format("{}/Im{} {} 0 R", i ? " " : "", i, kFirstPictureObject + i);
        // JPEG data is stored as it is, since DCTDecode reads it directly; no second compression
        // is applied.
        w.stream(kFirstPictureObject + i,
                 fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Filter /DCTDecode",
                             p.W, p.H),
                 p.JPEG);
    }

    // All pages carry the same resources, including fonts and pictures that a given page does not
    // draw.
    const std::string resources = fmt::format("<< /Font << {} >> /XObject << {} >> >>", fontResources, pictureResources);
    for (int i = 0; i < pages; ++i) {
        const int number = firstPage + 2 * i;
        w.obj(number, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources {} /Contents {} 0 R >>",
                                  f2(g.width), f2(g.height), resources, number + 1));
        if (auto written = w.compressedStream(number + 1, "", contents[static_cast<std::size_t>(i)]); !written)
            return written.error();
    }
    return std::move(w).finish();
}

}  // namespace newsleaf::pdf
