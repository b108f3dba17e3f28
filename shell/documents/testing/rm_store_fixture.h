/*
 * Gives each test a fresh store folder and data folder in a temporary place, with a library
 * already set up over them. Tests add folders, documents and notebooks through the helpers, which
 * write the store's files directly and move the clock on each time. The library gets its time and
 * its file writing through functions that lead back into the fixture, so a test can set the time,
 * count the writes, make one fail or change its bytes.
 */
#pragma once
// A stock store and a library over it in a temporary folder, with the items
// the import and attachment tests put in it.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <functional>

#include "common/atomic_file.h"
#include "shell/documents/rm_library.h"
#include "shell/documents/testing/rm_sample/rm_page_builder.h"
#include "testing/test_support.h"

namespace rmsample {

// A fixed moment, so times taken from the clock are the same on every run.
inline const QDateTime kFixtureNow = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());

struct StockNotebookPage {
    QString id;
    QString stockTemplate;
    std::vector<RmLine> lines;
    bool deleted = false;
};

class RmStoreFixture : public ::testing::Test {
protected:
    // The functions read now, failWrite and rewrite each time they are called, so a test can
    // change these after the library is built.
    RmStoreFixture()
        : store(path("xochitl")), dataDir(path("data")),
          library(store, RmLibrary::Seams{[this] { return now; }, {}, dataDir,
                                          [this](const QString &file, const QByteArray &bytes) { return write(file, bytes); }})
    {
        QDir().mkpath(store);
        QDir().mkpath(dataDir + "/mail");
        QDir().mkpath(dataDir + "/Documents");
    }

    QString path(const QString &relative) const
    {
        return QString::fromStdString(scratch.file(relative.toStdString()));
    }
    void file(const QString &name, const QByteArray &content) const
    {
        vesk::testing::writeFile((store + "/" + name).toStdString(), content.toStdString());
    }
    // Moves the clock on, so the library sees the store changed.
    void metadata(const QString &id, const QString &name, const QString &parent, bool folder)
    {
        now = now.addSecs(10);
        file(id + ".metadata", QJsonDocument(QJsonObject{{"visibleName", name}, {"parent", parent},
                                                         {"type", folder ? "CollectionType" : "DocumentType"}})
                                   .toJson());
    }
    void folder(const QString &id, const QString &name, const QString &parent = {})
    {
        metadata(id, name, parent, true);
    }
    // The kind serves both as the fileType and as the file's ending. The content holds the id, so
    // two documents never have the same bytes, but whatever the kind it is only a PDF's opening
    // words.
    void document(const QString &id, const QString &name, const QString &kind, const QString &parent = {})
    {
        metadata(id, name, parent, false);
        file(id + ".content", QJsonDocument(QJsonObject{{"fileType", kind}}).toJson());
        file(id + "." + kind, "%PDF-1.4 " + id.toUtf8());
    }
    void notebook(const QString &id, const QString &name, const std::vector<StockNotebookPage> &pages,
                  const QString &parent = {})
    {
        metadata(id, name, parent, false);
        QJsonArray listed;
        for (const StockNotebookPage &page : pages) {
            // A deleted page stays in the list with a mark of value 1, and its page file is
            // written like the others.
            QJsonObject entry{{"id", page.id}, {"template", QJsonObject{{"value", page.stockTemplate}}}};
            if (page.deleted)
                entry.insert("deleted", QJsonObject{{"value", 1}});
            listed.append(entry);
            file(id + "/" + page.id + ".rm", QByteArray::fromStdString(layeredPage(5, {page.lines})));
        }
        file(id + ".content",
             QJsonDocument(QJsonObject{{"fileType", "notebook"}, {"cPages", QJsonObject{{"pages", listed}}}}).toJson());
    }
    // The notebook folders under root.
    static QStringList notebooksIn(const QString &root)
    {
        // Names that begin with a dot are found only with the Hidden flag.
        return QDir(root).entryList({"nb-*", ".nb-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    bool write(const QString &file, const QByteArray &bytes)
    {
        // Counted before the failure check, so the first write has count 1 and a write made to
        // fail counts too.
        ++writes;
        if (failWrite && failWrite(file, writes))
            return false;
        // Only the bytes pass through rewrite; the file's path stays the same.
        return files::writeFileAtomically(file, rewrite ? rewrite(file, bytes) : bytes);
    }

    // Must stay ahead of store and dataDir, which are made from its path, and those ahead of
    // library, which is built from them: members are initialised in the order they are declared.
    vesk::testing::TempDir scratch;
    QDateTime now = kFixtureNow;
    QString store;
    QString dataDir;
    RmLibrary library;
    int writes = 0;
    // Makes the conversion's writes fail, or changes what they write.
    std::function<bool(const QString &file, int count)> failWrite;
    std::function<QByteArray(const QString &file, const QByteArray &bytes)> rewrite;
};

// Sets only the pen and the points; the other fields keep what RmLine starts with.
inline RmLine ballpoint(std::vector<RmPoint> points)
{
    RmLine line;
    line.pen = 2;
    line.points = std::move(points);
    return line;
}

}  // namespace rmsample
