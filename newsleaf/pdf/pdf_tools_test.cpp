// Written PDFs read back by poppler's tools and checked by qpdf.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "newsleaf/imgcache/image.h"
#include "newsleaf/pdf/pdf.h"
#include "testing/test_support.h"

namespace newsleaf::pdf {
namespace {

using vesk::testing::runProcess;

// A JPEG of the given size whose samples step through 0 to 250 by sevens, so it is not one flat
// color: sample 35 is 245, sample 36 is 252 % 251 = 1. A failed encoding is reported as a test
// failure and gives an empty string, so the fixture's map is still built.
std::string jpeg(int width, int height)
{
    imgcache::Image image{width, height, {}};
    image.rgb.resize(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        image.rgb[i] = static_cast<std::uint8_t>(i * 7 % 251);
    auto encoded = imgcache::encodeJpeg(image, 85);
    EXPECT_TRUE(encoded);
    return encoded.value_or("");
}

// Sends an article through Write with pictures looked up in a fixed map, stores the bytes in a
// scratch folder and runs outside programs on the file. The programs are named without a path, so
// qpdf and poppler's tools have to be installed where the test runs.
class PdfToolsTest : public ::testing::Test {
protected:
    // The article written to a file; its page count.
    int write(const Article &article, double width, double height, const std::string &path)
    {
        std::string bytes;
        auto pages = Write(
            [&](std::string_view out) {
                // The view points into bytes that Write owns and drops on return, so they are
                // copied out here.
                bytes = out;
                return vesk::base::Result<void>{};
            },
            article, width, height, [this](const std::string &image) -> std::optional<Picture> {
                const auto found = pictures.find(image);
                if (found == pictures.end())
                    return std::nullopt;
                return found->second;
            });
        // If Write fails, an empty file is stored and the count is 0, which the tests' own page
        // count checks then refuse.
        EXPECT_TRUE(pages);
        vesk::testing::writeFile(path, bytes);
        return pages.value_or(0);
    }
    std::string run(const std::vector<std::string> &argv)
    {
        // Both checks are EXPECTs, so the output still comes back after a failure and the caller
        // can print it.
        const auto result = runProcess(argv);
        EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
        // Poppler reports what it had to repair on standard error.
        EXPECT_EQ(result.err, "") << argv[0];
        return result.out;
    }

    vesk::testing::TempDir scratch;
    std::map<std::string, Picture> pictures = {
        {"https://img/wide", {jpeg(640, 320), 640, 320}},
        {"https://img/tall", {jpeg(120, 800), 120, 800}},
        {"https://img/small", {jpeg(90, 60), 90, 60}},
    };
};

// pdfinfo's "Name:   value" lines.
std::map<std::string, std::string> fields(const std::string &info)
{
    std::map<std::string, std::string> out;
    // The name ends at the first colon and the value runs to the end of the line, so a value may
    // hold colons itself, as the time in CreationDate does.
    const std::regex line("([^:\n]+): +([^\n]*)\n");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator(); ++it)
        out[(*it)[1]] = (*it)[2];
    return out;
}

// An article long enough for several pages: 40 paragraphs with headings and four picture blocks
// between them, one of which has no picture in the fixture's map.
Article longArticle()
{
    Article a;
    a.Title = "Caf\xc3\xa9 owners \xe2\x80\x94 \xf0\x9f\x98\x80 a story of <coffee> & tea";
    a.Source = "The Guardian";
    a.Link = "https://www.example.org/2024/03/05/story";
    // Days since 1970: 19787 is March 5, 2024 and 19788 the day after. The null zones make both
    // dates UTC, so the expected text does not depend on the machine's zone.
    a.Published = {std::chrono::sys_days{std::chrono::days{19787}}, nullptr};
    a.Saved = {std::chrono::sys_days{std::chrono::days{19788}}, nullptr};
    a.Note = "Saved from the summary.";
    for (int i = 0; i < 40; ++i) {
        // Headings come at i = 0, 8, 16, 24 and 32, which number them Section 1 to Section 5.
        if (i % 8 == 0)
            a.Blocks.push_back({true, "", "Section " + std::to_string(i / 8 + 1)});
        a.Blocks.push_back({false, "", "Paragraph " + std::to_string(i) +
                                           " tells of beans, grinders and the long mornings behind the counter, "
                                           "with \xc3\xbc and \xc3\x9f and \xe2\x82\xac along the way."});
        if (i == 5)
            a.Blocks.push_back({false, "https://img/wide", "A wide caption"});
        if (i == 15)
            a.Blocks.push_back({false, "https://img/tall", "A tall caption"});
        if (i == 25)
            a.Blocks.push_back({false, "https://img/small", ""});
        // The picture map lacks this address, so the block must leave nothing on the page, not
        // even its caption.
        if (i == 30)
            a.Blocks.push_back({false, "https://img/absent", "Never shown"});
    }
    return a;
}

// Reads the same article back at both page sizes, comparing what each tool reports with what went
// in and with the page count Write returned.
TEST_F(PdfToolsTest, ToolsReadTheWrittenFile)
{
    // A zero width asks for the large page, which pdfinfo must then report as 509 x 679.
    struct Case {
        double width, height;
        const char *size;
    } cases[] = {{0, 0, "509 x 679 pts"}, {260, 462, "260 x 462 pts"}};
    for (const Case &c : cases) {
        const std::string path = scratch.file("article.pdf");
        const int pages = write(longArticle(), c.width, c.height, path);
        // Stops the test at once, since after a failed write there would be nothing for the tools
        // to read.
        ASSERT_GT(pages, 1);

        const auto check = runProcess({"qpdf", "--check", path});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;

        const auto info = fields(run({"pdfinfo", path}));
        EXPECT_EQ(info.at("Pages"), std::to_string(pages));
        EXPECT_EQ(info.at("Producer"), "News Leaf");
        // The emoji is left out but the blanks on both sides of it stay, hence two blanks after
        // the dash.
        EXPECT_EQ(info.at("Title"), "Caf\xc3\xa9 owners \xe2\x80\x94  a story of <coffee> & tea");
        EXPECT_EQ(info.at("Page size"), c.size);
        EXPECT_EQ(info.at("PDF version"), "1.5");
        // The file carries the time of writing, not a date of the article, so the check asks just
        // for some year from 2000 to 2099.
        EXPECT_TRUE(std::regex_match(info.at("CreationDate"), std::regex(".* 20[0-9]{2} .*"))) << info.at("CreationDate");

        const std::string text = run({"pdftotext", "-enc", "UTF-8", path, "-"});
        // Section 5 and Paragraph 39 are the last of their kind, so finding them shows that the
        // text was not cut short.
        for (const char *shown : {"NEWS LEAF", "Section 5", "Paragraph 39", "\xc3\xbc", "\xc3\x9f", "\xe2\x82\xac",
                                  "A wide caption", "A tall caption", "Saved from the summary.",
                                  "Saved March 6, 2024 from", "https://www.example.org/2024/03/05/story",
                                  "The Guardian \xc2\xb7 March 5, 2024"})
            EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
        EXPECT_EQ(text.find("Never shown"), std::string::npos);
        EXPECT_EQ(text.find("\xf0\x9f\x98\x80"), std::string::npos);
        // pdftotext drops the narrow blanks around the slash.
        EXPECT_TRUE(std::regex_search(text, std::regex("\\b" + std::to_string(pages) + " ?/ ?" + std::to_string(pages) + "\\b")));

        const std::string fonts = run({"pdffonts", path});
        // The yes, no, yes columns are embedded, subset and Unicode map: the whole font is in the
        // file, and its text can be copied out.
        for (const char *face : {"GoRegular", "GoBold", "GoItalic"})
            EXPECT_TRUE(std::regex_search(fonts, std::regex(std::string(face) +
                                                            " +CID TrueType +Identity-H +yes +no +yes ")))
                << face << "\n" << fonts;

        const std::string images = run({"pdfimages", "-list", path});
        std::vector<std::pair<int, int>> sizes;
        // Captures width and height of rows listed as 8-bit RGB kept as JPEG. A picture stored in
        // another encoding would not match and so would be missing from the sizes.
        const std::regex row("\\n +\\d+ +\\d+ image +(\\d+) +(\\d+) +rgb +3 +8 +jpeg ");
        for (auto it = std::sregex_iterator(images.begin(), images.end(), row); it != std::sregex_iterator(); ++it)
            sizes.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
        // The pictures are listed in the order of their blocks, and the absent one adds no row.
        EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 320}, {120, 800}, {90, 60}})) << images;

        // Every page renders.
        const std::string rendered = scratch.file(c.width ? "small" : "large");
        // Each page size gets its own folder, because images left by the first round would spoil
        // the file count of the second.
        std::filesystem::create_directory(rendered);
        run({"pdftoppm", "-r", "20", "-png", path, rendered + "/page"});
        const auto files = std::distance(std::filesystem::directory_iterator(rendered), {});
        EXPECT_EQ(files, pages);

        // The pictures come out byte for byte as they went in.
        ASSERT_EQ(runProcess({"pdfimages", "-j", path, scratch.file("img")}).exitCode, 0);
        // Extracted files are numbered from 0 in the listing's order: 000 is the wide picture, 001
        // the tall one, 002 the small one.
        EXPECT_EQ(vesk::testing::readFile(scratch.file("img-000.jpg")), pictures["https://img/wide"].JPEG);
        EXPECT_EQ(vesk::testing::readFile(scratch.file("img-002.jpg")), pictures["https://img/small"].JPEG);
    }
}

// With no blocks, no note and both dates unknown, the title, outlet, source line and page number
// must still fill one valid page.
TEST_F(PdfToolsTest, AnEmptyArticleIsOneCleanPage)
{
    Article a;
    a.Title = "Only a title";
    a.Source = "NPR";
    a.Link = "https://npr.example/x";
    const std::string path = scratch.file("empty.pdf");
    ASSERT_EQ(write(a, 0, 0, path), 1);
    EXPECT_EQ(runProcess({"qpdf", "--check", path}).exitCode, 0);
    const std::string text = run({"pdftotext", "-layout", "-enc", "UTF-8", path, "-"});
    for (const char *shown : {"NEWS LEAF", "Only a title", "NPR", "Source: https://npr.example/x", "1/1"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // The listing has heading lines even without pictures, so the check looks for a jpeg row
    // instead of empty output.
    EXPECT_EQ(run({"pdfimages", "-list", path}).find("jpeg"), std::string::npos);
}

}  // namespace
}  // namespace newsleaf::pdf
