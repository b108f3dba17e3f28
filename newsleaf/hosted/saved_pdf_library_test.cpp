// Articles saved as PDFs into a stock store, then listed by the shell's own
// reader of that store, as the library page shows them.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "newsleaf/library/library.h"
#include "newsleaf/pdf/pdf.h"
#include "shell/documents/pdf_document.h"
#include "shell/documents/rm_library.h"
#include "testing/test_support.h"

namespace {

using namespace newsleaf;

// What the writer and the store reported for one article, kept to compare with the shell's listing
// and the PDF engine's count.
struct Saved {
    std::string id;
    int pages = 0;
};

// Builds an article, writes it as a PDF and adds it to the store. Failures are recorded without
// stopping, and a failed write yields 0 pages, which the caller's assertions on the page counts
// then catch.
Saved save(const library::Lib &store, const std::string &title, int paragraphs, double width, double height)
{
    pdf::Article article;
    article.Title = title;
    article.Source = "DW";
    article.Link = "https://dw.example/story";
    for (int i = 0; i < paragraphs; ++i)
        article.Blocks.push_back({false, "", "A paragraph of the story that runs over a few lines of the page, "
                                             "number " + std::to_string(i) + "."});
    std::string bytes;
    auto pages = pdf::Write(
        [&](std::string_view out) {
            // Assigned, not appended: each call replaces what the one before it left.
            bytes = out;
            return vesk::base::Result<void>{};
        },
        article, width, height, {});
    EXPECT_TRUE(pages);
    const library::Added added = store.AddPDFToFolder("News Leaf", title, bytes, pages.value_or(0));
    EXPECT_TRUE(added.status) << added.status.error().message();
    return {added.id, pages.value_or(0)};
}

TEST(SavedPdfLibrary, TheShellListsSavedArticlesInNewsLeaf)
{
    vesk::testing::TempDir scratch;
    const std::string root = scratch.file("xochitl");
    // The stock application's own items beside them.
    vesk::testing::writeFile(root + "/aaaa.metadata",
                             R"({"visibleName":"Sketches","parent":"","type":"CollectionType","deleted":false})");
    vesk::testing::writeFile(root + "/aaaa.content", "{}");

    const library::Lib store(root);
    // The markup characters in the title must come back unchanged in the listing.
    const Saved one = save(store, "Short <story> & more", 1, 0, 0);
    const Saved many = save(store, "Long story", 60, 260, 462);
    // The two counts must differ, or a listing that swapped them would go unnoticed.
    ASSERT_EQ(one.pages, 1);
    ASSERT_GT(many.pages, 3);

    // Built after the saves, so the listing starts from what is already on disk.
    RmLibrary shell(QString::fromStdString(root), RmLibrary::Seams{});
    const QVariantList top = shell.list(QString());
    // Sketches and News Leaf: the second save must reuse the folder of the first, or there would
    // be three.
    ASSERT_EQ(top.size(), 2);
    QVariantMap folder;
    for (const QVariant &item : top)
        if (item.toMap().value("name") == "News Leaf")
            folder = item.toMap();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder.value("kind"), "folder");
    EXPECT_EQ(folder.value("count"), 2);

    const QVariantList inside = shell.list(folder.value("id").toString());
    ASSERT_EQ(inside.size(), 2);
    // Long story comes first. That fits both order by name and newest first, so this test does not
    // tell the two apart.
    const QVariantMap first = inside[0].toMap(), second = inside[1].toMap();
    EXPECT_EQ(first.value("name"), "Long story");
    EXPECT_EQ(first.value("id").toString().toStdString(), many.id);
    EXPECT_EQ(first.value("kind"), "pdf");
    EXPECT_EQ(first.value("pages"), many.pages);
    EXPECT_EQ(second.value("name"), "Short <story> & more");
    EXPECT_EQ(second.value("pages"), 1);
    EXPECT_GT(second.value("modifiedMs").toLongLong(), 0);

    // The engine reads the documents as the listing counts them.
    for (const Saved &saved : {one, many})
        EXPECT_EQ(PdfDocument::countPages(QString::fromStdString(root + "/" + saved.id + ".pdf")), saved.pages);
}

}  // namespace
