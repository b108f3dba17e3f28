/*
 * Builds a small document store in memory and writes it out file by file. One set of strokes feeds
 * the page files of every readable version, and writeSampleStore picks three of those pages by
 * index for its two notebooks. The PDF and the EPUB are put together byte by byte, with their own
 * offsets and checksums. Writer puts each file below the store folder and remembers the path that
 * failed. The list from sampleItems is kept by hand beside the written files, so a change to one
 * needs the same change in the other.
 */
#include "shell/documents/testing/rm_sample/rm_sample_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>

#include "common/atomic_file.h"
#include "shell/documents/testing/rm_sample/rm_page_builder.h"

namespace rmsample {

namespace {

// These ids are file name stems and also the parent values that nest the items: sketches lies in
// Projects, and the diary in sketches.
constexpr const char *kProjects = "0f4c6a52-7b1e-4c3a-9a51-2d8e6f0b1a01";
constexpr const char *kSketches = "0f4c6a52-7b1e-4c3a-9a51-2d8e6f0b1a02";
constexpr const char *kGuide = "0f4c6a52-7b1e-4c3a-9a51-2d8e6f0b1a03";
constexpr const char *kStories = "0f4c6a52-7b1e-4c3a-9a51-2d8e6f0b1a04";
constexpr const char *kMeeting = "0f4c6a52-7b1e-4c3a-9a51-2d8e6f0b1a05";
constexpr const char *kDiary = "0f4c6a52-7b1e-4c3a-9a51-2d8e6f0b1a06";
constexpr const char *kDeleted = "0f4c6a52-7b1e-4c3a-9a51-2d8e6f0b1a07";
constexpr const char *kMeetingPages[] = {"5b0e0c1d-2f7a-4f52-8c3e-7a9d1e2f3a01", "5b0e0c1d-2f7a-4f52-8c3e-7a9d1e2f3a02"};
constexpr const char *kDiaryPage = "5b0e0c1d-2f7a-4f52-8c3e-7a9d1e2f3a03";

// Points go 12 units to the right each time while y climbs in steps of 4 and falls back after
// every fifth point. With x0 200 and y0 300, point 7 lies at 284, 308. A count of 0 gives a line
// without points.
RmLine stroke(int32_t pen, int32_t colour, float x0, float y0, int count)
{
    RmLine line;
    line.pen = pen;
    line.colour = colour;
    line.thicknessScale = 2.0;
    for (int i = 0; i < count; ++i)
        line.points.push_back({x0 + 12.0f * float(i), y0 + 4.0f * float(i % 5), 2.5f, 0.5f});
    return line;
}

std::vector<RmLine> sampleStrokes()
{
    return {stroke(2, 0, 200, 300, 40), stroke(5, 3, 200, 500, 30), stroke(17, 1, 300, 800, 20)};
}

// A page whose header names no version the reader takes, as damaged files do.
std::string unknownVersionPage()
{
    return header('4') + std::string(16, '\0');
}

// The time is milliseconds since 1970 written as text, 14 November 2023 22:13:20 UTC, the same
// moment the EPUB gives as its modified date. An empty parent puts the item at the top.
QJsonObject metadata(const char *name, const char *parent, bool folder, bool deleted = false)
{
    return {
        {QStringLiteral("deleted"), deleted},
        {QStringLiteral("lastModified"), QStringLiteral("1700000000000")},
        {QStringLiteral("parent"), QString::fromLatin1(parent)},
        {QStringLiteral("type"), folder ? QStringLiteral("CollectionType") : QStringLiteral("DocumentType")},
        {QStringLiteral("visibleName"), QString::fromUtf8(name)},
    };
}

// A one-page PDF with a heading, put together object by object.
QByteArray samplePdf()
{
    // PDF measures from the bottom left, so y 700 on a page 792 points high is near the top.
    const QByteArray text = "BT /F1 36 Tf 72 700 Td (Field guide) Tj ET";
    // An object's number is its place in this list plus one, and references such as "5 0 R" rely
    // on that. Moving or inserting an object means renumbering them.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is added, so it points at the object's "n 0 obj" line. The first
        // is 9, the length of the version line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table counts one entry more than there are objects, because entry 0 is the head of the
    // free list: five objects give "0 6".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, as readers find entries by multiplying. Offset 9
    // becomes 0000000009, and the space before the line break is part of the 20.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The CRC-32 that zip uses, worked out bit by bit without a table. 0u - (crc & 1) is all ones when
// the low bit is set and zero otherwise, so the polynomial is mixed in only for a set bit. Empty
// input gives 0.
uint32_t crc32(const QByteArray &bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        // The cast keeps a byte above 0x7F from being sign-extended and flipping the upper 24 bits
        // as well.
        crc ^= uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Lowest byte first, as zip stores its numbers: le(0x04034b50, 4) gives 50 4B 03 04, which begins
// with "PK". A size above 4 would shift by more than the value's 32 bits.
QByteArray le(uint32_t value, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A zip archive of uncompressed entries, which is all an EPUB needs (its
// "mimetype" entry must be first and stored anyway).
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray archive, directory;
    for (const auto &[name, content] : entries) {
        // The 26 bytes that an entry's local header and its directory record share. Method 0 means
        // stored, so both sizes are the content's own, and date 0x21 is month 1, day 1 of 1980,
        // the earliest a zip can hold.
        const QByteArray common = le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc32(content), 4)
            + le(uint32_t(content.size()), 4) + le(uint32_t(content.size()), 4) + le(uint32_t(name.size()), 2) + le(0, 2);
        // This must come before the archive grows, since archive.size() is still the offset of
        // this entry's local header. In the EPUB the first entry is at 0 and the second at 58: 30
        // bytes of header, 8 of name and 20 of content.
        directory += le(0x02014b50, 4) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4)
            + le(uint32_t(archive.size()), 4) + name;
        archive += le(0x04034b50, 4) + common + name + content;
    }
    const auto count = uint32_t(entries.size());
    // The closing record says where the directory begins, which is the archive's length because
    // the directory follows it directly. The count appears twice, for this disk and for the whole
    // archive.
    return archive + directory + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(count, 2) + le(count, 2)
        + le(uint32_t(directory.size()), 4) + le(uint32_t(archive.size()), 4) + le(0, 2);
}

QByteArray sampleEpub()
{
    const QByteArray container =
        R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
        R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";
    const QByteArray package =
        R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">)"
        R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">vellora-sample-stories</dc:identifier>)"
        R"(<dc:title>Short stories</dc:title><dc:language>en</dc:language><meta property="dcterms:modified">2023-11-14T22:13:20Z</meta></metadata>)"
        R"(<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
        R"(<item id="one" href="one.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="one"/></spine></package>)";
    const QByteArray nav =
        R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>Contents</title></head>)"
        R"(<body><nav epub:type="toc"><ol><li><a href="one.xhtml">The lighthouse</a></li></ol></nav></body></html>)";
    const QByteArray chapter =
        R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>The lighthouse</title></head>)"
        R"(<body><h1>The lighthouse</h1><p>The keeper wrote every evening, in pencil, the colour of the sea.</p></body></html>)";
    // The names must match the paths inside the files: the container points to OEBPS/content.opf,
    // and the package's links are relative to that folder.
    return storedZip({{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", container},
                      {"OEBPS/content.opf", package}, {"OEBPS/nav.xhtml", nav}, {"OEBPS/one.xhtml", chapter}});
}

// Writes files below one folder. After a false result, failed() gives the full path of the file
// that couldn't be written.
class Writer {
public:
    explicit Writer(const QString &folder) : folder_(folder) {}

    bool json(const QString &file, const QJsonObject &object)
    {
        return bytes(file, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    bool bytes(const QString &file, const QByteArray &content)
    {
        const QString path = folder_ + QLatin1Char('/') + file;
        // Page files have names like "id/page.rm", so the file's own folder is made first. This
        // also makes the store folder itself on the first write.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !files::writeFileAtomically(path, content)) {
            failed_ = path;
            return false;
        }
        return true;
    }
    const QString &failed() const { return failed_; }

private:
    QString folder_;
    QString failed_;
};

// With "/" as the suffix it gives the folder part of a page file's path.
QString fileOf(const char *id, const char *suffix)
{
    return QString::fromLatin1(id) + QLatin1String(suffix);
}

QByteArray asBytes(const std::string &text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

// Built once on the first call, so the reference stays valid for later callers. The 12 pages of
// the EPUB repeat the pageCount written to its .content file.
const std::vector<SampleItem> &sampleItems()
{
    static const std::vector<SampleItem> items = {
        {kProjects, "Projects", "", "folder", 0},
        {kSketches, "sketches", kProjects, "folder", 0},
        {kGuide, "Field guide", "", "pdf", 1},
        {kStories, "Short stories", "", "epub", 12},
        {kMeeting, "Meeting notes", kProjects, "notebook", 2},
        {kDiary, "Diary", kSketches, "notebook", 1},
    };
    return items;
}

std::vector<NamedPage> samplePages()
{
    const std::vector<RmLine> lines = sampleStrokes();
    std::vector<LineItem> compact, full;
    for (const RmLine &line : lines) {
        // Both lists hold the same strokes and differ in the second value, 2 or 1, that each item
        // carries into v6Page.
        compact.push_back({line, 2});
        full.push_back({line, 1});
    }
    // Changes only the copy in compact; full and the older versions keep the stroke without this
    // colour. The list can't be empty, as sampleStrokes gives three lines.
    compact.back().line.argb = 0x803E64D6;
    // writeSampleStore takes entries 0, 1 and 2 by position, so new pages belong at the end. The
    // v5 page has a second layer with one stroke of ten points.
    return {
        {"v3.rm", layeredPage(3, {lines})},
        {"v5.rm", layeredPage(5, {lines, {stroke(6, 0, 250, 300, 10)}})},
        {"v6.rm", v6Page(compact)},
        {"v6-full-points.rm", v6Page(full)},
        {"v4-unknown.rm", unknownVersionPage()},
    };
}

bool writeSampleStore(const QString &folder, QString *error)
{
    Writer out(folder);
    const std::vector<NamedPage> pages = samplePages();
    QJsonArray meetingPages;
    for (const char *page : kMeetingPages)
        meetingPages.append(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(page)}});
    // The chain stops at the first failure, so failed() names that file; what was written before
    // it stays on disk. The two notebooks differ on purpose in form: the meeting lists its pages
    // as objects under cPages and has no fileType, while the diary names its type and has a plain
    // array of ids.
    const bool written =
        out.json(fileOf(kProjects, ".metadata"), metadata("Projects", "", true))
        && out.json(fileOf(kSketches, ".metadata"), metadata("sketches", kProjects, true))
        && out.json(fileOf(kGuide, ".metadata"), metadata("Field guide", "", false))
        && out.json(fileOf(kGuide, ".content"), {{QStringLiteral("fileType"), QStringLiteral("pdf")}, {QStringLiteral("pageCount"), 1}})
        && out.bytes(fileOf(kGuide, ".pdf"), samplePdf())
        && out.json(fileOf(kStories, ".metadata"), metadata("Short stories", "", false))
        && out.json(fileOf(kStories, ".content"), {{QStringLiteral("fileType"), QStringLiteral("epub")}, {QStringLiteral("pageCount"), 12}})
        && out.bytes(fileOf(kStories, ".epub"), sampleEpub())
        && out.json(fileOf(kMeeting, ".metadata"), metadata("Meeting notes", kProjects, false))
        && out.json(fileOf(kMeeting, ".content"), {{QStringLiteral("cPages"), QJsonObject{{QStringLiteral("pages"), meetingPages}}}})
        && out.bytes(fileOf(kMeeting, "/") + fileOf(kMeetingPages[0], ".rm"), asBytes(pages[2].bytes))
        && out.bytes(fileOf(kMeeting, "/") + fileOf(kMeetingPages[1], ".rm"), asBytes(pages[1].bytes))
        && out.json(fileOf(kDiary, ".metadata"), metadata("Diary", kSketches, false))
        && out.json(fileOf(kDiary, ".content"), {{QStringLiteral("fileType"), QStringLiteral("notebook")}, {QStringLiteral("pages"), QJsonArray{QString::fromLatin1(kDiaryPage)}}})
        && out.bytes(fileOf(kDiary, "/") + fileOf(kDiaryPage, ".rm"), asBytes(pages[0].bytes))
        && out.json(fileOf(kDeleted, ".metadata"), metadata("Old draft", "", false, true))
        && out.json(fileOf(kDeleted, ".content"), {{QStringLiteral("fileType"), QStringLiteral("pdf")}});
    // A caller that doesn't want the message can pass a null error.
    if (!written && error)
        *error = QStringLiteral("%1 couldn't be written.").arg(out.failed());
    return written;
}

}  // namespace rmsample
