// The tool runner, the e-book preparer, the app list and error reports,
// driven by stand-in programs copied into the test's installation root.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "shell/core/system/system.h"
#include "shell/core/system/testing/system_fixture.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;
namespace fs = std::filesystem;


// Compact text makes results comparable as plain strings. Object keys come out in sorted order, so
// expected texts list them alphabetically, such as "current" before "ok". A value that is neither
// a map nor a list gives an empty string.
std::string json(const QVariant &value)
{
    return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact).toStdString();
}

std::string root() { return fixtureRoot().toStdString(); }
std::string dataDir() { return dataDirOf(fixtureRoot()).toStdString(); }

// One toolFinished signal with its result already turned into JSON text. An untouched answer has
// code 0 and an empty result, so the code alone can't show that a tool answered.
struct ToolAnswer {
    int code = 0;
    std::string result;
};

class SystemPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString scratch = qEnvironmentVariable("VESK_TEST_SCRATCH");
        // Both checks have to come before remove_all, which deletes the whole root. The empty
        // check comes first because every path starts with an empty string, so the second check
        // would then pass for any folder. A failed ASSERT here also keeps the test body from
        // running.
        ASSERT_FALSE(scratch.isEmpty()) << "run through ctest, which gives the test a private installation root";
        ASSERT_TRUE(fixtureRoot().startsWith(scratch)) << root();
        // Leftovers of an earlier test have to go: copy_file fails when its target already exists.
        fs::remove_all(root());
        fs::create_directories(root() + "/bin");
        for (const auto &entry : fs::directory_iterator(sourcePath("shell/core/system/testdata/system-root/bin"))) {
            const std::string target = root() + "/bin/" + entry.path().filename().string();
            fs::copy_file(entry.path(), target);
            // The programs are started directly rather than through a shell, so each copy needs
            // its execute bit.
            makeExecutable(target);
        }
        // Children inherit this process's environment, so a value left over from the caller or
        // another test would reach the report writer.
        qunsetenv("REPORT_TEXT");
    }
    void TearDown() override { qunsetenv("REPORT_TEXT"); }

    SystemPlatform platform()
    {
        SystemPlatform platform = fixturePlatform(QString::fromStdString(device_.path()));
        // The lambda reads now_ at each call, so a test can move the clock after its System has
        // been built. It holds the fixture's address, so the platform must not outlive the test.
        platform.now = [this] { return now_; };
        return platform;
    }

    // Runs one tool and waits for its answer.
    ToolAnswer run(System &system, const QString &tool, const QStringList &args)
    {
        std::map<QString, ToolAnswer> answers;
        // Connected before runTool, because a refused name is answered inside that call and the
        // signal would otherwise be missed.
        auto connection = QObject::connect(&system, &System::toolFinished,
                                           [&answers](const QString &tag, int code, const QVariant &result) {
                                               answers[tag] = {code, json(result)};
                                           });
        system.runTool(tool, args, QStringLiteral("t"));
        const bool answered = waitUntil([&] { return answers.count(QStringLiteral("t")) > 0; });
        // The slot writes to a local map by reference, so it has to be disconnected before that
        // map goes away; the System lives on for the next run.
        QObject::disconnect(connection);
        EXPECT_TRUE(answered) << tool.toStdString();
        // After a timeout the lookup creates an empty answer, so the caller's comparisons still
        // run beside the failure already recorded.
        return answers[QStringLiteral("t")];
    }

    TempDir device_;
    QDateTime now_{QDate(2024, 5, 6), QTime(7, 8, 30)};
};

// A refusal is sent from within runTool, before any process exists. The test therefore counts
// answers straight after the call without waiting for events.
TEST_F(SystemPrograms, ToolNamesOtherThanLowerCaseLettersAreRefusedAtOnce)
{
    System system(platform());
    // Each name breaks the pattern differently: a capital, a hyphen, no letter at all, a path
    // leading out of bin, and a trailing line feed that an unanchored "$" would let through.
    for (const QString &name : {QStringLiteral("Update"), QStringLiteral("up-date"), QString(),
                                QStringLiteral("../update"), QStringLiteral("update\n")}) {
        int answers = 0;
        auto connection = QObject::connect(&system, &System::toolFinished,
                                           [&answers](const QString &tag, int code, const QVariant &result) {
                                               ++answers;
                                               EXPECT_EQ(tag, QStringLiteral("tag"));
                                               EXPECT_EQ(code, -1);
                                               EXPECT_EQ(json(result), R"({"error":"unknown tool"})");
                                           });
        system.runTool(name, {QStringLiteral("status")}, QStringLiteral("tag"));
        EXPECT_EQ(answers, 1) << name.toStdString();
        QObject::disconnect(connection);
    }
    // A started tool would be a QProcess child of the System, so having no children shows that
    // none was created.
    EXPECT_TRUE(system.findChildren<QObject *>().isEmpty());
}

TEST_F(SystemPrograms, ToolResultsAndCodes)
{
    // The file exists but can't be executed, so the start fails just as for a missing program and
    // gives the same message.
    writeFile(root() + "/bin/vesk-plain", "#!/bin/sh\necho '{}'\n");  // not executable
    // The exit code and the result are independent. "crashjson" reports -1 yet keeps the object it
    // printed, because JSON on the last line wins over the crash message. For "number" the last
    // line, 42, is neither object nor array, so the whole output becomes the error text, including
    // the valid object above it.
    struct Case {
        const char *tool;
        QStringList args;
        int code;
        std::string result;
    } cases[] = {
        {"update", {}, 0, R"({"current":"1.4","ok":true})"},
        {"update", {"check"}, 0, R"({"available":"1.5","current":"1.4","ok":true})"},
        {"update", {"install"}, 1, R"({"current":"1.4","error":"The update package is damaged.","ok":false})"},
        {"update", {"frobnicate"}, 2, R"({"error":""})"},
        {"probe", {"array"}, 0, R"([1,"two"])"},
        {"probe", {"number"}, 0, R"({"error":"{\"ok\":true}\n42"})"},
        {"probe", {"text"}, 0, R"({"error":"line one\nsomething went wrong"})"},
        {"probe", {"silent"}, 3, R"({"error":""})"},
        {"probe", {"crash"}, -1, R"({"error":"The tool stopped unexpectedly."})"},
        {"probe", {"crashjson"}, -1, R"({"ok":true,"step":2})"},
        // Cut to the last 300 bytes without keeping half of a two-byte character.
        {"probe", {"long"}, 5, R"({"error":")" + std::string(299, '0') + R"("})"},
        {"missing", {}, -1, R"({"error":"This tool isn't installed. Install the full package."})"},
        {"plain", {}, -1, R"({"error":"This tool isn't installed. Install the full package."})"},
    };
    System system(platform());
    for (const auto &c : cases) {
        const ToolAnswer answer = run(system, QString::fromLatin1(c.tool), c.args);
        const std::string label = std::string(c.tool) + " " + c.args.join(' ').toStdString();
        EXPECT_EQ(answer.code, c.code) << label;
        EXPECT_EQ(answer.result, c.result) << label;
    }

    // The handlers release a process with deleteLater, which takes effect only once the event loop
    // runs again, so the children may still be there when the last answer arrives.
    ASSERT_TRUE(waitUntil([&] { return system.findChildren<QObject *>().isEmpty(); }))
        << "finished processes are released";
}

// Both tools are started before either is waited for. Their order of finishing is open, so the
// answers are looked up by tag and not by arrival.
TEST_F(SystemPrograms, ToolsRunSideBySideToldApartByTag)
{
    System system(platform());
    std::map<QString, ToolAnswer> answers;
    QObject::connect(&system, &System::toolFinished, [&answers](const QString &tag, int code, const QVariant &result) {
        answers[tag] = {code, json(result)};
    });
    system.runTool(QStringLiteral("update"), {QStringLiteral("install")}, QStringLiteral("install"));
    system.runTool(QStringLiteral("update"), {QStringLiteral("status")}, QStringLiteral("status"));
    // Counting entries works because the two tags differ; equal tags would share one entry and the
    // size would stay at 1.
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[QStringLiteral("install")].code, 1);
    EXPECT_EQ(answers[QStringLiteral("status")].result, R"({"current":"1.4","ok":true})");
}

TEST_F(SystemPrograms, OpenBook)
{
    // A second name for the same program shows that the configured path is what gets started, not
    // a fixed name under bin.
    fs::copy_file(root() + "/bin/vesk-epub", root() + "/bin/other-epub");
    makeExecutable(root() + "/bin/other-epub");
    const std::string books = dataDir() + "/.books";
    // An unusable result from a reader that ran and a reader that couldn't be started give
    // different messages, so the last case must not read like the two before it.
    struct Case {
        const char *book;
        const char *program;  // VESK_EPUB_BIN, or null for the root's program
        std::string answer;
    } cases[] = {
        {"good.epub", nullptr, R"({"folder":")" + books + R"(","title":"Good"})"},
        {"good.epub", "other-epub", R"({"folder":")" + books + R"(","title":"Good"})"},
        {"empty.epub", nullptr, R"({"error":"The book couldn't be opened."})"},
        {"broken.epub", nullptr, R"({"error":"The book couldn't be opened."})"},
        {"good.epub", "no-such-reader", R"({"error":"The e-book reader isn't installed."})"},
    };
    for (const auto &c : cases) {
        // As the start-up reads VESK_EPUB_BIN.
        SystemPlatform withReader = platform();
        // Without a program the fixture's default stays, which is vesk-epub in the root. The
        // choice has to be made before the System is constructed from this platform.
        if (c.program)
            withReader.epubProgram = QString::fromStdString(root() + "/bin/" + c.program);
        System system(withReader);
        const QString path = QString::fromStdString(dataDir() + "/Documents/" + c.book);
        // Answers are stored under the path the signal carries, so an answer for another path
        // would leave the wait below unsatisfied.
        std::map<QString, std::string> opened;
        auto connection = QObject::connect(&system, &System::bookOpened,
                                           [&opened](const QString &p, const QVariantMap &book) { opened[p] = json(book); });
        system.openBook(path);
        EXPECT_TRUE(waitUntil([&] { return opened.count(path) > 0; })) << c.book;
        QObject::disconnect(connection);
        EXPECT_EQ(opened[path], c.answer) << c.book << " " << (c.program ? c.program : "");
    }
}

// Covers which folders count as apps, their order, and how each field of app.json is read.
TEST_F(SystemPrograms, AppsFromBothFolders)
{
    writeFile(root() + "/apps/notes/app.json",
              R"({"name":"Notes","exec":"bin/run","description":"Quick notes","qtfb":true,"pen":true,
                  "icon":"icon.png","tab":"tools","args":["--big","-v"],"homeIcon":"home.png"})");
    writeFile(root() + "/apps/Zeta/app.json", R"({"name":"Zeta","exec":"/usr/bin/zeta"})");
    // Wrongly typed values: a string for the flag, a string for the argument list and a number for
    // the icon. Each is expected to fall back to its default without costing the app its place in
    // the list.
    writeFile(root() + "/apps/alpha/app.json", R"({"name":"Alpha","exec":"alpha","qtfb":"yes","args":"--x","icon":7})");
    writeFile(root() + "/apps/.hidden/app.json", R"({"name":"Hidden","exec":"h"})");
    writeFile(root() + "/apps/noexec/app.json", R"({"name":"No exec"})");
    writeFile(root() + "/apps/noname/app.json", R"({"name":"","exec":"x"})");
    writeFile(root() + "/apps/garbled/app.json", "{not json");
    fs::create_directories(root() + "/apps/empty");
    writeFile(root() + "/apps/loose-file", "");
    // The same folder name as an app in the installation root. Both are expected in the list under
    // the id "notes", so an id alone doesn't identify an app.
    writeFile(dataDir() + "/apps/notes/app.json", R"({"name":"My notes","exec":"run"})");

    System system(platform());
    const QVariantList apps = system.apps();
    std::vector<std::string> ids;
    for (const QVariant &app : apps)
        ids.push_back(app.toMap().value(QStringLiteral("id")).toString().toStdString());
    // The root's apps come first, sorted by character code, which puts "." before capitals and
    // capitals before small letters; the data folder's app follows. Entries without a usable name,
    // exec or JSON are absent, while a leading dot doesn't hide a folder.
    EXPECT_EQ(ids, (std::vector<std::string>{".hidden", "Zeta", "alpha", "notes", "notes"}));
    // Fatal, because the checks below index the list up to 4.
    ASSERT_EQ(apps.size(), 5);

    const std::string apps1 = root() + "/apps";
    // A relative exec is joined to the app's folder and homeIcon becomes a file URL, while icon
    // stays as written. The keypad flag, absent from the JSON, is reported as false.
    EXPECT_EQ(json(apps[3]), R"({"args":["--big","-v"],"description":"Quick notes","dir":")" + apps1 +
                                 R"(/notes","exec":")" + apps1 + R"(/notes/bin/run","homeIcon":"file://)" + apps1 +
                                 R"(/notes/home.png","icon":"icon.png","id":"notes","keypad":false,"name":"Notes",)"
                                 R"("pen":true,"qtfb":true,"tab":"tools"})");
    const QVariantMap alpha = apps[2].toMap();
    EXPECT_FALSE(alpha.value(QStringLiteral("qtfb")).toBool());
    EXPECT_TRUE(alpha.value(QStringLiteral("args")).toStringList().isEmpty());
    EXPECT_EQ(alpha.value(QStringLiteral("icon")).toString(), QString());
    EXPECT_FALSE(alpha.contains(QStringLiteral("homeIcon")));
    // An absolute exec is kept as it is, unlike the relative one checked next.
    EXPECT_EQ(apps[1].toMap().value(QStringLiteral("exec")).toString(), QStringLiteral("/usr/bin/zeta"));
    EXPECT_EQ(apps[4].toMap().value(QStringLiteral("exec")).toString().toStdString(), dataDir() + "/apps/notes/run");
}

TEST_F(SystemPrograms, ErrorReportIntoDocumentsAndOutbox)
{
    System system(platform());
    // The name is built from the fixture's clock down to the minute: 07:08:30 gives "0708".
    const std::string report = dataDir() + "/Documents/Reports/Error report 2024-05-06 0708.txt";
    const std::string copy = dataDir() + "/mail/outbox/Error report 2024-05-06 0708.txt";

    // Set in this process for the report writer to inherit; its output is this text and a line
    // feed.
    qputenv("REPORT_TEXT", "first");
    QVariantMap result = system.errorReport();
    EXPECT_EQ(result.value(QStringLiteral("path")).toString().toStdString(), report);
    EXPECT_EQ(result.value(QStringLiteral("name")).toString(), QStringLiteral("Error report 2024-05-06 0708.txt"));
    EXPECT_EQ(result.value(QStringLiteral("mailPath")).toString().toStdString(), copy);
    EXPECT_EQ(readFile(copy), "first\n");

    // Within the same minute the report and its copy are replaced.
    now_ = now_.addSecs(20);
    qputenv("REPORT_TEXT", "second");
    result = system.errorReport();
    EXPECT_EQ(result.value(QStringLiteral("path")).toString().toStdString(), report);
    EXPECT_EQ(readFile(report), "second\n");
    EXPECT_EQ(readFile(copy), "second\n");

    // A writer that writes nothing gives an empty map.
    now_ = now_.addSecs(3600);
    // The clock has moved on an hour to 08:08:50, so no earlier report exists under the new name
    // that could be taken for a fresh one.
    qunsetenv("REPORT_TEXT");
    EXPECT_TRUE(system.errorReport().isEmpty());

    // A report that cannot be copied into the outbox still counts.
    fs::remove_all(dataDir() + "/mail/outbox");
    // A plain file in place of the outbox folder makes the copy fail while Documents stays
    // writable.
    writeFile(dataDir() + "/mail/outbox", "");
    qputenv("REPORT_TEXT", "third");
    result = system.errorReport();
    EXPECT_TRUE(result.contains(QStringLiteral("path")));
    EXPECT_FALSE(result.contains(QStringLiteral("mailPath")));

    // Without the writer there is no report.
    fs::remove(root() + "/bin/vesk-report");
    // A new minute again, so the report from the step before can't stand in for the missing one.
    now_ = now_.addSecs(3600);
    EXPECT_TRUE(system.errorReport().isEmpty());
}

}  // namespace
