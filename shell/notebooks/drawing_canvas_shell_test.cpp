// The drawing canvas in the real vesk-shell: our notebook page opens a
// notebook, runs a script of canvas calls and shows the page; and a shell
// killed outright in the middle of a save leaves the page as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <map>
#include <random>
#include <string>

#include "shell/notebooks/notebook_json.h"
#include "shell/notebooks/page_file.h"
#include "shell/notebooks/testing/page_builders.h"
#include "testing/child_program.h"
#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;
using namespace notebook;
using namespace notebook::fixtures;

// Initialising this variable runs the sandbox check before any test body can write files or start
// a shell.
[[maybe_unused]] const bool sandboxed = requireSandbox();

// notebook.json and the page files, pages "p1" ... in order.
QString writeNotebook(const QString &folder, QList<NotebookPage> pages)
{
    // mkpath also creates the missing parent folders, so callers can pass a deep path inside an
    // empty temporary folder.
    QDir().mkpath(folder);
    QJsonArray ids;
    for (int i = 0; i < pages.size(); ++i) {
        // Ids count from 1 while the list counts from 0, so pages[0] is stored as "p1". The tests
        // rely on this when they reload "p1".
        const QString id = QStringLiteral("p%1").arg(i + 1);
        EXPECT_TRUE(savePage(pages[i], folder, id));
        ids.append(id);
    }
    writeJson(folder + "/notebook.json", {{"v", 1}, {"name", "Field notes"}, {"w", 600}, {"h", 800}, {"pages", ids}});
    return folder;
}

std::map<std::string, QJsonValue> answers(const std::string &err)
{
    // Answers are keyed by the first word of their line: "open", "shown", or the index of a script
    // step counted from 0. A later line with the same key replaces the earlier one.
    std::map<std::string, QJsonValue> found;
    for (const std::string &line : taggedLines(err, "notebook-page ")) {
        const auto space = line.find(' ');
        const auto second = line.find(' ', space + 1);
        const std::string key = line.substr(0, space);
        // After "open" and "shown" the JSON follows at once. A step's line has one more word
        // between its index and the JSON, so there the value starts after the second space.
        const std::string json = line.substr(key == "open" || key == "shown" ? space + 1 : second + 1);
        // An answer may be a bare value such as true or "p2". Wrapping it in brackets makes it an
        // array, which QJsonDocument accepts as a document, and at(0) takes the value out again.
        found[key] = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]")).array().at(0);
    }
    return found;
}

TEST(NotebookInShell, ThePageOpensANotebookAndTheCanvasFollowsItsScript)
{
    TempDir dir;
    NotebookPage first = blankPage({600, 800}, "grid");
    // The colour is chosen to be easy to find in the screenshot: 220, 20, 20 passes the thresholds
    // of the pixel count at the end with room to spare.
    addOp(first, 0, strokeOp("marker", 40, line({60, 400}, {540, 400}, 1), QColor(220, 20, 20)));
    const QString folder = writeNotebook(QString::fromStdString(dir.file("root/data/notebooks/nb-1")),
                                         {first, blankPage({600, 800})});
    // The position of a step is the key of its answer: addLayer is 0, the setter 1, the two pageId
    // calls 2 and 3, and save 4. Inserting a step shifts the keys checked below.
    const QJsonArray steps{
        QJsonObject{{"call", "addLayer"}},
        QJsonObject{{"set", "currentLayer"}, {"value", 0}},
        QJsonObject{{"call", "pageId"}, {"args", QJsonArray{1}}},
        QJsonObject{{"call", "pageId"}, {"args", QJsonArray{2}}},
        QJsonObject{{"call", "save"}},
    };
    // Compact JSON has no line breaks, so the whole script fits in one environment variable.
    const QByteArray args =
        QJsonDocument(QJsonObject{{"action", "notebook"}, {"dir", folder}, {"steps", steps}}).toJson(QJsonDocument::Compact);
    const std::string snapshot = dir.file("shot.png");
    const ProcessResult result = runShell(sourcePath("qml/Main.qml"),
                                          {{"VESK_ROOT", dir.file("root")},
                                           {"VESK_PAGE_ARGS", args.toStdString()},
                                           {"VESK_SNAPSHOT", snapshot},
                                           {"VESK_SNAPSHOT_MS", "1500"}},
                                          {"VESK_MODE"}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto got = answers(result.err);
    EXPECT_EQ(got.at("open"), true) << result.err;
    // at() throws when a step gave no answer, so a script that stopped early fails the test
    // instead of quietly yielding an empty value.
    EXPECT_EQ(got.at("1"), 0);
    EXPECT_EQ(got.at("2"), "p2");
    EXPECT_EQ(got.at("3"), "") << "a page that is not there has no id";
    EXPECT_EQ(got.at("4"), true);
    const QJsonObject shown = got.at("shown").toObject();
    EXPECT_EQ(shown.value("title"), "Field notes");
    EXPECT_EQ(shown.value("pageCount"), 2);
    EXPECT_EQ(shown.value("currentLayer"), 0);
    EXPECT_EQ(shown.value("layers").toArray().size(), 2);
    // The added layer changed the page, so this is false because the save at the end of the script
    // went through.
    EXPECT_EQ(shown.value("dirty"), false);

    // The page is read back from disk, which shows that the new layer reached the file and not
    // just the shell's memory.
    NotebookPage saved;
    ASSERT_TRUE(loadPage(saved, folder, "p1"));
    EXPECT_EQ(saved.layers.size(), 2);

    // The red stroke of the page is on screen.
    const QImage shot(QString::fromStdString(snapshot));
    ASSERT_FALSE(shot.isNull()) << result.err;
    // Sampling every second pixel both ways looks at a quarter of them, so 1000 hits stand for
    // roughly 4000 red pixels.
    int red = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QRgb p = shot.pixel(x, y);
            red += qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    EXPECT_GT(red, 1000);
}

// Noise does not compress: writing such a layer's cache takes long enough
// for the kill to land in the middle of the save.
QImage noise(QSize size, unsigned seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The output of mt19937 for a given seed is fixed by the C++ standard, so one seed gives the
    // same picture on each run.
    std::mt19937 random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grey = int(random() % 200);
            // With alpha at 255 the premultiplied and plain values are the same, so the grey can
            // be written straight into the scan line.
            line[x] = qRgba(grey, grey, grey, 255);
        }
    }
    return image;
}

TEST(NotebookInShell, KilledInTheMiddleOfASaveThePreviousPageFileStays)
{
    TempDir dir;
    const QSize size(2400, 3200);
    NotebookPage page = blankPage(size);
    // The two layers get different seeds so that a picture loaded into the wrong layer can't go
    // unnoticed.
    page.layers[0].image = noise(size, 1);
    PageLayer second = page.layers[0];
    second.name = "Layer 2";
    second.image = noise(size, 2);
    page.layers.append(second);
    const QString folder = writeNotebook(QString::fromStdString(dir.file("root/data/notebooks/nb-1")), {page});
    const std::string pageFile = dir.file("root/data/notebooks/nb-1/pages/p1.json");
    // The raw bytes are kept to tell later whether the kill came before or after the page file was
    // replaced.
    const std::string before = readFile(pageFile);
    // The yardstick is loaded from disk, so both sides of the final comparison have gone through
    // the same writing and reading.
    NotebookPage original;
    ASSERT_TRUE(loadPage(original, folder, "p1"));

    // Swapping the layers makes the save rewrite both caches, then the page.
    const QJsonArray steps{QJsonObject{{"call", "moveLayer"}, {"args", QJsonArray{0, 1}}},
                           QJsonObject{{"call", "save"}}};
    const QByteArray args =
        QJsonDocument(QJsonObject{{"action", "notebook"}, {"dir", folder}, {"steps", steps}}).toJson(QJsonDocument::Compact);
    // The offscreen platform and software rendering let the shell run without a display or a
    // graphics card.
    ChildProgram shell({builtProgram("vesk-shell"), sourcePath("qml/Main.qml")},
                       {{"QT_QPA_PLATFORM", "offscreen"},
                        {"QT_QUICK_BACKEND", "software"},
                        {"VESK_ROOT", dir.file("root")},
                        {"VESK_PAGE_ARGS", args.toStdString()}},
                       {"VESK_CLIENT", "VESK_MODE"});
    const std::string caches = dir.file("root/data/notebooks/nb-1/pages/p1");
    const bool saving = waitForFolderChange(
        caches,
        [&] {
            // Any of these names means the save is under way: a cache still being written, or one
            // finished but not yet in its final place.
            for (const char *name : {"/L0.png.new.tmp", "/L1.png.new.tmp", "/L0.png.new", "/L1.png.new"})
                if (fileExists(caches + name))
                    return true;
            // The page file's own temporary counts too, in case the wait missed the caches'
            // short-lived names.
            return fileExists(pageFile + ".tmp");
        },
        std::chrono::seconds(60));
    // The kill comes before the check of saving, so the shell is stopped even when the wait timed
    // out. SIGKILL can't be caught, so the process gets no chance to tidy up or finish writing.
    shell.signal(SIGKILL);
    ASSERT_TRUE(saving) << shell.err();
    // The files may be read once the process is gone; until then it could still be changing them.
    ASSERT_TRUE(shell.waitForExit(std::chrono::seconds(10)).has_value());
    EXPECT_EQ(shell.exitSignal(), SIGKILL);

    // On a loaded machine the kill may come after the save went through:
    // then the new page, whole. Either way never one page with the other's
    // pictures.
    const bool saved = readFile(pageFile) != before;
    NotebookPage reopened;
    // Loading has to succeed whatever temporary files the kill left beside the caches.
    ASSERT_TRUE(loadPage(reopened, folder, "p1"));
    ASSERT_EQ(reopened.layers.size(), 2);
    // The name tells which page was loaded, and it must agree with what the file's bytes said.
    // After the move "Layer 2" is at index 0.
    EXPECT_EQ(reopened.layers[0].name, saved ? "Layer 2" : "Layer 1");
    // When the new page was saved, layer 0 must show the original layer 1 and the reverse;
    // otherwise each keeps its own picture. A new page with old caches, or an old page with new
    // ones, fails in both layers.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(maxChannelDifference(reopened.layers[i].image, original.layers[saved ? 1 - i : i].image), 0)
            << "layer " << i << (saved ? " of the new page" : " of the previous page");
}

}  // namespace
