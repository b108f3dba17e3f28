// The shared screen's file: what it takes over and what it replaces at its
// name, its mode and size, and that a file cut short is never read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "shell/services/qtfb_screen.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

const qtfb::ScreenFormat format6 = *qtfb::screenFormat(6);

struct stat statusOf(const std::string &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST(QtfbScreen, IsAWhiteFileOfItsSizeOnlyWeCanRead)
{
    TempDir dir;
    const std::string path = dir.file("qtfb_1");
    writeFile(path, std::string(10, 'x'));
    ::chmod(path.c_str(), 0666);
    QtfbScreen screen;
    ASSERT_TRUE(screen.create(path, format6));
    const struct stat status = statusOf(path);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, format6.bytes());
    EXPECT_EQ(screen.length(), format6.bytes());
    const QImage image = screen.image();
    ASSERT_EQ(image.size(), QSize(954, 1696));
    EXPECT_EQ(image.format(), QImage::Format_RGB16);
    EXPECT_EQ(image.bytesPerLine(), 954 * 2);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(953, 1695), qRgb(255, 255, 255));
    // The image wraps the file's memory: what the app writes shows at once.
    const std::string content = readFile(path);
    EXPECT_EQ(content, std::string(std::size_t(format6.bytes()), '\xFF'));

    screen.remove();
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(screen.image().isNull());
}

TEST(QtfbScreen, ReplacesWhatOthersCouldReadThrough)
{
    TempDir dir;
    const std::string target = dir.file("target");
    struct Case {
        const char *what;
        std::function<void(const std::string &)> plant;
    };
    std::vector<Case> cases = {
        {"a link", [&](const std::string &path) { std::filesystem::create_symlink(target, path); }},
        {"a link to nowhere", [&](const std::string &path) { std::filesystem::create_symlink(dir.file("none"), path); }},
        {"a second name", [&](const std::string &path) { std::filesystem::create_hard_link(target, path); }},
    };
    // Only root can hand a file to another user.
    if (::geteuid() == 0)
        cases.push_back({"someone else's file", [](const std::string &path) {
                             writeFile(path, "theirs");
                             ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
                         }});
    for (const auto &c : cases) {
        writeFile(target, "keep");
        const std::string path = dir.file("qtfb_2");
        std::filesystem::remove(path);
        c.plant(path);
        QtfbScreen screen;
        ASSERT_TRUE(screen.create(path, format6)) << c.what;
        const struct stat status = statusOf(path);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << c.what;
        EXPECT_EQ(status.st_nlink, 1u) << c.what;
        EXPECT_EQ(status.st_size, format6.bytes()) << c.what;
        EXPECT_EQ(readFile(target), "keep") << c.what;
        screen.remove();
    }

    // Something that cannot be replaced: no screen.
    const std::string folder = dir.file("qtfb_3");
    std::filesystem::create_directories(folder + "/inside");
    QtfbScreen screen;
    EXPECT_FALSE(screen.create(folder, format6));
    EXPECT_FALSE(screen.mapped());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(QtfbScreen, AFileCutShortGivesNoImage)
{
    TempDir dir;
    const std::string path = dir.file("qtfb_4");
    QtfbScreen screen;
    ASSERT_TRUE(screen.create(path, *qtfb::screenFormat(2)));
    ASSERT_FALSE(screen.image().isNull());
    ASSERT_EQ(::truncate(path.c_str(), screen.length() - 1), 0);
    EXPECT_TRUE(screen.image().isNull());
    EXPECT_TRUE(screen.mapped());
    // Grown back, it is whole again.
    ASSERT_EQ(::truncate(path.c_str(), screen.length()), 0);
    EXPECT_FALSE(screen.image().isNull());

    // A repeated creation takes the same file over again.
    ASSERT_TRUE(screen.create(path, *qtfb::screenFormat(3)));
    EXPECT_EQ(statusOf(path).st_size, qtfb::screenFormat(3)->bytes());
}

}  // namespace
