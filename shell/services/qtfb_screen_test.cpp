// The shared screen's file: what it takes over and what it replaces at its
// name, its mode and size, and that a file cut short is never read, not even
// through an image handed out before the cut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <functional>
#include <vector>

#include "shell/services/qtfb_screen.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

const qtfb::ScreenFormat format6 = *qtfb::screenFormat(6);

UniqueFd fileOf(const std::string &path) { return UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)); }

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
    const std::string content = readFile(path);
    EXPECT_EQ(content, std::string(std::size_t(format6.bytes()), '\xFF'));

    // What the app writes shows in the next image, not in one handed out.
    const std::uint16_t black = 0;
    ASSERT_EQ(::pwrite(fileOf(path).get(), &black, sizeof black, 0), ssize_t(sizeof black));
    EXPECT_EQ(screen.image().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));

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
    EXPECT_FALSE(screen.created());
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
    EXPECT_TRUE(screen.created());
    // Grown back, it is whole again.
    ASSERT_EQ(::truncate(path.c_str(), screen.length()), 0);
    EXPECT_FALSE(screen.image().isNull());

    // A repeated creation takes the same file over again.
    ASSERT_TRUE(screen.create(path, *qtfb::screenFormat(3)));
    EXPECT_EQ(statusOf(path).st_size, qtfb::screenFormat(3)->bytes());
}

TEST(QtfbScreen, AnImageHandedOutSurvivesTheFileBeingCutShort)
{
    // Qt scales and converts a screen on worker threads while painting; the
    // app may cut the file at any point meanwhile, down to nothing.
    const qtfb::ScreenFormat format = *qtfb::screenFormat(2);
    const std::int64_t length = format.bytes();
    for (const std::int64_t cut : {std::int64_t(0), std::int64_t(1), length / 2, length - 1}) {
        TempDir dir;
        const std::string path = dir.file("qtfb_5");
        QtfbScreen screen;
        ASSERT_TRUE(screen.create(path, format));
        // The app draws through a mapping of its own.
        const UniqueFd app = fileOf(path);
        void *memory = ::mmap(nullptr, std::size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED, app.get(), 0);
        ASSERT_NE(memory, MAP_FAILED);
        auto *bytes = static_cast<unsigned char *>(memory);
        for (std::int64_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(i % 251);
        ::munmap(memory, std::size_t(length));

        const QImage image = screen.image();
        ASSERT_FALSE(image.isNull()) << cut;
        const QImage drawn = image.copy();
        ASSERT_EQ(::ftruncate(app.get(), off_t(cut)), 0);
        const auto show = [](const QImage &screenImage) {
            return screenImage.scaled(screenImage.size() / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        };
        EXPECT_EQ(show(image), show(drawn)) << cut;
        EXPECT_TRUE(screen.image().isNull()) << cut;
    }
}

}  // namespace
