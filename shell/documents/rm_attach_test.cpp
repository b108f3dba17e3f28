/*
 * Checks attachable() against a sample store: which file it answers with, which sentence it gives
 * on failure and what it leaves on disk. Results are compared as whole maps, and finished PDFs are
 * read back with the pdfinfo program. The failure cases also look for stray folders and temporary
 * files, and for changes to an older attachment.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "shell/documents/testing/rm_store_fixture.h"

namespace {

using rmsample::ballpoint;

// These must match the sentences in the library word for word, as no translation is loaded here.
constexpr const char *kNotFound = "That document wasn't found.";
constexpr const char *kFileMissing = "That document's file isn't on the tablet.";
constexpr const char *kFolder = "A folder can't be attached.";
constexpr const char *kNoPages = "That notebook has no pages to send.";
constexpr const char *kNoPdf = "That notebook couldn't be made into a PDF.";
constexpr const char *kBadPlace = "A notebook's PDF can't be made in that folder.";

QVariantMap failed(const char *sentence)
{
    return {{"ok", false}, {"error", QString::fromUtf8(sentence)}};
}

class RmAttachTest : public rmsample::RmStoreFixture {
protected:
    // Only a path at this point; the stock document test relies on nothing having created the
    // folder.
    QString outbox = dataDir + "/mail/outbox";

    // The middle page has no strokes but still has to become a page of the PDF.
    void threePages(const QString &id, const QString &name)
    {
        notebook(id, name,
                 {{"a", "P Lines", {ballpoint({{100, 100, 2, 1}, {300, 300, 2, 1}})}},
                  {"b", "Blank", {}},
                  {"c", "P Dots", {ballpoint({{50, 900, 3, 1}})}}});
    }
    // What dest holds besides the PDFs it should: no temporary folder or file.
    static QStringList leftovers(const QString &folder)
    {
        // The scratch folders begin with a dot, so they are listed only with the Hidden flag.
        return QDir(folder).entryList({".nb-*", "*.tmp"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static QString pdfInfo(const QString &file)
    {
        QProcess info;
        // If the program cannot be run, the output is empty and the checks on it fail.
        info.start("pdfinfo", {file});
        info.waitForFinished(30000);
        return QString::fromUtf8(info.readAllStandardOutput());
    }
};

TEST_F(RmAttachTest, StockDocumentsAreAttachedFromTheStoreUnderClearNames)
{
    struct Case {
        const char *id;
        QString name;
        const char *kind;
        QString shown;
        const char *type;
    };
    const std::vector<Case> cases = {
        {"minutes", "Minutes", "pdf", "Minutes.pdf", "application/pdf"},
        {"book", "Book.EPUB", "epub", "Book.EPUB", "application/epub+zip"},
        {"odd", " Q: why? <a|b> \"c\" * d/e\\f ", "pdf", "Q- why- -a-b- -c- - d-e-f.pdf", "application/pdf"},
        {"long", QString(100, 'x'), "pdf", QString(80, 'x') + ".pdf", "application/pdf"},
        {"blank", "   ", "epub", "Document.epub", "application/epub+zip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        document(c.id, c.name, c.kind);
        EXPECT_EQ(library.attachable(c.id, outbox),
                  (QVariantMap{{"ok", true}, {"path", store + "/" + c.id + "." + c.kind}, {"name", c.shown}, {"type", c.type}}));
    }
    EXPECT_FALSE(QFileInfo::exists(outbox)) << "a stock document is not copied";
}

TEST_F(RmAttachTest, WhatCannotBeAttachedSaysWhy)
{
    document("lost", "Lost", "pdf");
    // The entry stays in the library while its file is gone, which is a different failure from an
    // unknown id.
    QFile::remove(store + "/lost.pdf");
    folder("shelf", "Shelf");
    notebook("empty", "Empty", {});
    threePages("nb", "Notes");
    vesk::testing::writeFile(scratch.file("elsewhere/keep"), "x");
    // The link lies within an allowed place but leads outside, so only resolving it reveals where
    // "link-out/sub" would end up.
    QFile::link(path("elsewhere"), dataDir + "/Documents/link-out");

    struct Case {
        const char *what;
        const char *id;
        QString dest;
        const char *sentence;
    };
    const std::vector<Case> cases = {
        {"unknown id", "nowhere", outbox, kNotFound},
        {"file gone", "lost", outbox, kFileMissing},
        {"folder", "shelf", outbox, kFolder},
        {"no pages", "empty", outbox, kNoPages},
        {"empty destination", "nb", "", kBadPlace},
        {"outside the three places", "nb", path("elsewhere/mail"), kBadPlace},
        {"a link out of Documents", "nb", dataDir + "/Documents/link-out/sub", kBadPlace},
        {"climbing out by ..", "nb", dataDir + "/mail/../../elsewhere", kBadPlace},
        {"a folder that merely starts like the mail store", "nb", dataDir + "/mailbox", kBadPlace},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(library.attachable(c.id, c.dest), failed(c.sentence));
    }
    // A refused destination must not be created on the way to the refusal.
    EXPECT_FALSE(QFileInfo::exists(path("elsewhere/mail")));
    EXPECT_FALSE(QFileInfo::exists(path("elsewhere/sub")));
    EXPECT_FALSE(QFileInfo::exists(dataDir + "/mailbox"));
    EXPECT_TRUE(leftovers(outbox).isEmpty()) << leftovers(outbox).join(", ").toStdString();
}

TEST_F(RmAttachTest, AThreePageNotebookBecomesAThreePagePdf)
{
    threePages("nb", "Field: notes");
    // An attachment of the same name is already there and has to be replaced, not kept beside the
    // new one.
    vesk::testing::writeFile((outbox + "/Field- notes.pdf").toStdString(), "old attachment");

    const QVariantMap result = library.attachable("nb", outbox);
    const QString pdf = outbox + "/Field- notes.pdf";
    EXPECT_EQ(result, (QVariantMap{{"ok", true}, {"path", pdf}, {"name", "Field- notes.pdf"}, {"type", "application/pdf"}}));
    const QString info = pdfInfo(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    // 1620 × 2160 page pixels at 200 dpi are 583.2 × 777.6 points; the PDF
    // writer keeps whole points.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+583 x 778 pts"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Field- notes\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Creator:\\s+Vellora\\n"))) << info.toStdString();
    // Listing hidden entries as well shows that neither the scratch folder nor the temporary file
    // remains.
    EXPECT_EQ(QDir(outbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Field- notes.pdf"});
}

TEST_F(RmAttachTest, NotebookPdfsMayGoIntoEachOfTheThreePlaces)
{
    threePages("nb", "Notes");
    // A smaller page size shows that the PDF follows the page: 954 and 1272 pixels at 200 dpi are
    // 343.4 and 457.9 points, reported as 343 x 458.
    library.setNotebooks(path("notebooks"), 954, 1272);
    // None of these folders has to exist beforehand; attachable() makes the missing levels.
    const QString places[] = {dataDir + "/mail/new/deeper", dataDir + "/Documents/Outgoing", store + "/exports"};
    for (const QString &place : places) {
        SCOPED_TRACE(place.toStdString());
        const QVariantMap result = library.attachable("nb", place);
        EXPECT_TRUE(result.value("ok").toBool()) << result.value("error").toString().toStdString();
        EXPECT_TRUE(pdfInfo(place + "/Notes.pdf").contains(QRegularExpression("Page size:\\s+343 x 458 pts")));
        EXPECT_TRUE(leftovers(place).isEmpty());
    }
    // The conversion's own root is put back.
    EXPECT_TRUE(notebooksIn(path("notebooks")).isEmpty());
    // A normal import afterwards must land in the configured folder, which it would not if the
    // scratch root were still set.
    const QVariantMap imported = library.importItem("nb", path("unused"));
    EXPECT_EQ(QFileInfo(imported.value("notebookDir").toString()).absolutePath(), path("notebooks"));
}

TEST_F(RmAttachTest, AFailedPdfKeepsTheOldFileAndLeavesNothingBehind)
{
    threePages("nb", "Notes");
    vesk::testing::writeFile((outbox + "/Notes.pdf").toStdString(), "old attachment");
    // Page files that don't load back: no page can be drawn.
    rewrite = [](const QString &file, const QByteArray &bytes) {
        // notebook.json is left intact so that the conversion succeeds and its pages are listed;
        // the failure then comes from drawing, where no page loads.
        return file.endsWith("notebook.json") ? bytes : QByteArray("not a page");
    };
    EXPECT_EQ(library.attachable("nb", outbox), failed(kNoPdf));
    EXPECT_EQ(vesk::testing::readFile((outbox + "/Notes.pdf").toStdString()), "old attachment");
    EXPECT_TRUE(leftovers(outbox).isEmpty()) << leftovers(outbox).join(", ").toStdString();

    // A conversion that fails part-way removes its temporary folder too.
    rewrite = nullptr;
    // Here the second page cannot be written, so the conversion itself gives nothing and the
    // answer is the "no pages" sentence, before any PDF is begun.
    failWrite = [](const QString &file, int) { return file.endsWith("/p2.json"); };
    EXPECT_EQ(library.attachable("nb", outbox), failed(kNoPages));
    EXPECT_TRUE(leftovers(outbox).isEmpty()) << leftovers(outbox).join(", ").toStdString();
}

}  // namespace
