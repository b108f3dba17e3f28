// The notebook store as the interface drives it in the real vesk-shell: our
// notebooks page runs a script of store calls through "notebooks" on a
// private root, logs every answer, and shows the covers.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>

#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// The value stays a QJsonValue because the steps answer with different types: a path, a bool or a
// list.
struct Answer {
    std::string op;
    QJsonValue value;
};

// "<step> <op> <json>" lines of the page, by step.
std::map<int, Answer> answers(const std::string &err)
{
    // A line such as "3 rename false" becomes entry 3 with the op "rename" and the value false. If
    // a step were logged twice, the later line would win.
    std::map<int, Answer> found;
    for (const std::string &line : taggedLines(err, "notebooks-page ")) {
        const auto space = line.find(' ');
        const auto second = line.find(' ', space + 1);
        // Must come before std::stoi, which throws on text that does not start with a number.
        // Lines beginning with "shown" belong to no step.
        if (space == std::string::npos || second == std::string::npos || line.rfind("shown", 0) == 0)
            continue;
        // Wrapped in an array because a JSON document needs an array or object at the top: false
        // becomes [false], and its first element is taken back out.
        const QByteArray json = "[" + QByteArray::fromStdString(line.substr(second + 1)) + "]";
        found[std::stoi(line.substr(0, space))] = {line.substr(space + 1, second - space - 1),
                                                  QJsonDocument::fromJson(json).array().at(0)};
    }
    return found;
}

TEST(NotebooksInShell, StoreDrivenFromTheInterface)
{
    TempDir dir;
    const QString root = QString::fromStdString(dir.file("root"));
    const QString notebooks = root + "/data/notebooks";
    const QString picture = QString::fromStdString(dir.file("red.png"));
    // On the 1400 x 2100 page this is scaled by 1.75 to 1400 x 1050, so the upper half of that
    // notebook's cover is red.
    QImage red(800, 600, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));

    // Steps count from 0, and "$1" stands for the folder that step 1 answered with, which the test
    // cannot know in advance.
    const QJsonArray steps{
        QJsonObject{{"op", "create"}, {"name", "  Trip "}, {"paper", "grid"}, {"w", 100}, {"h", 9000}},
        QJsonObject{{"op", "create"}, {"name", "Work"}, {"paper", "lines"}, {"w", 1400}, {"h", 2100}, {"picture", picture}},
        QJsonObject{{"op", "rename"}, {"dir", "$1"}, {"name", "  Work notes "}},
        QJsonObject{{"op", "rename"}, {"dir", "$1"}, {"name", "   "}},
        QJsonObject{{"op", "duplicate"}, {"dir", "$0"}},
        QJsonObject{{"op", "duplicate"}, {"dir", notebooks + "/../elsewhere"}},
        QJsonObject{{"op", "remove"}, {"dir", notebooks}},
        QJsonObject{{"op", "remove"}, {"dir", notebooks + "/."}},
        QJsonObject{{"op", "create"}, {"name", "Scratch"}, {"paper", "blank"}, {"w", 500}, {"h", 500}},
        QJsonObject{{"op", "remove"}, {"dir", "$8"}},
        QJsonObject{{"op", "list"}},
    };
    const QByteArray args = QJsonDocument(QJsonObject{{"action", "notebooks"}, {"steps", steps}}).toJson(QJsonDocument::Compact);
    const std::string snapshot = dir.file("shot.png");
    const ProcessResult result = runShell(sourcePath("qml/Main.qml"),
                                          {{"VESK_ROOT", root.toStdString()},
                                           {"VESK_PAGE_ARGS", args.toStdString()},
                                           {"VESK_SNAPSHOT", snapshot},
                                           {"VESK_SNAPSHOT_MS", "1500"}},
                                          {"VESK_MODE"}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::map<int, Answer> got = answers(result.err);
    // The count comes first because each later at() throws when its step has no answer.
    ASSERT_EQ(got.size(), std::size_t(steps.size())) << result.err;
    const QString trip = got.at(0).value.toString();
    const QString work = got.at(1).value.toString();
    // Only the beginning is compared, as the number in the name depends on the time of the run.
    EXPECT_TRUE(trip.startsWith(notebooks + "/nb-")) << trip.toStdString();
    EXPECT_TRUE(work.startsWith(notebooks + "/nb-")) << work.toStdString();
    EXPECT_NE(trip, work);
    EXPECT_EQ(got.at(2).value, true);
    EXPECT_EQ(got.at(3).value, false);
    const QString copy = got.at(4).value.toString();
    EXPECT_TRUE(copy.startsWith(notebooks + "/nb-"));
    // This path starts with the store's root but climbs out through "..".
    EXPECT_EQ(got.at(5).value, "") << "a folder outside the store is not copied";
    EXPECT_EQ(got.at(6).value, false) << "the store's root";
    EXPECT_EQ(got.at(7).value, false) << "the root under another name";
    // Step 9 removes the notebook from step 8, so "Scratch" must be absent from the list that
    // follows.
    EXPECT_EQ(got.at(9).value, true);

    // The list as the interface sees it.
    EXPECT_EQ(got.at(10).op, "list");
    const QJsonArray list = got.at(10).value.toArray();
    ASSERT_EQ(list.size(), 3);
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue &entry : list)
        byName[entry.toObject().value("name").toString()] = entry.toObject();
    // QMap returns its keys sorted, so this check does not depend on the order of the list, which
    // is tested separately below.
    EXPECT_EQ(byName.keys(), (QStringList{"Trip", "Trip (copy)", "Work notes"}));
    EXPECT_EQ(byName["Trip (copy)"].value("dir").toString(), copy);
    EXPECT_EQ(byName["Work notes"].value("pages").toInt(), 1);
    EXPECT_EQ(byName["Trip"].value("thumb").toString(), trip + "/thumb.png");
    // Equal times are allowed, since two notebooks can be stamped within the same millisecond.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_GE(list[i - 1].toObject().value("modifiedMs").toDouble(), list[i].toObject().value("modifiedMs").toDouble());

    // On disk: the two notebooks and the copy, and nothing outside the root.
    EXPECT_EQ(QDir(notebooks).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    // The refused duplicate in step 5 named this folder, and it must not have appeared.
    EXPECT_FALSE(QDir(root + "/data/elsewhere").exists());
    // The requested 100 x 9000 was clamped to 400 x 6000, so the cover is 300 * 6000 / 400 = 4500
    // high.
    EXPECT_EQ(QImage(trip + "/thumb.png").size(), QSize(300, 4500));

    // The page shows the covers: the red first picture is on screen.
    const QImage shot(QString::fromStdString(snapshot));
    ASSERT_FALSE(shot.isNull()) << result.err;
    // Every second pixel in both directions is sampled, so 500 hits stand for about 2000 pixels on
    // screen. The red half of a full-size cover is 300 x 225, or roughly 16900 samples, which
    // leaves room for covers shown smaller.
    int redPixels = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            redPixels += shot.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_GT(redPixels, 500);
}

}  // namespace
