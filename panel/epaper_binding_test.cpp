// The binding to the e-paper plugin, against our stand-in of the plugin
// (VESK_EPAPER_LIB names the built stand-in): the table of exported names,
// what the settings from the environment load, and the helpers that read an
// object's class and write a screen mode.
#include <gtest/gtest.h>

#include <QObject>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "panel/epaper_binding.h"
#include "testing/test_support.h"

namespace {

using epaper::Binding;

// A null from getenv must not reach the std::string constructor, so an unset variable becomes an
// empty string that the tests can check for.
std::string standInPath()
{
    const char *path = std::getenv("VESK_EPAPER_LIB");
    return path ? path : "";
}

// Asks the loader whether the library is in the process without bringing it in, so the check
// cannot cause what it looks for.
bool isLoaded(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_NOW);
    if (handle)
        dlclose(handle);  // drops only the reference this lookup took
    return handle != nullptr;
}

// Goes through the table itself and not through resolve, so a misspelt name is reported by its
// symbol.
TEST(EpaperBinding, StandInExportsEveryNameOfTheTable)
{
    ASSERT_FALSE(standInPath().empty()) << "VESK_EPAPER_LIB must name the stand-in";
    void *library = dlopen(standInPath().c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const epaper::EntryName &name : epaper::entryNames())
        EXPECT_NE(dlsym(library, name.symbol), nullptr) << name.symbol;
}

TEST(EpaperBinding, OffLoadsNothingWhileOtherSpellingsLoad)
{
    // A private copy, so "loads nothing" is not hidden by another test having
    // loaded the stand-in already.
    vesk::testing::TempDir dir;
    const std::string copy = dir.file("libqsgepaper-copy.so");
    std::filesystem::copy_file(standInPath(), copy);
    {
        // This block has to come first: resolve never closes a library, so once the loop below has
        // loaded the copy, isLoaded would stay true.
        const Binding binding = epaper::resolve(epaper::bindingSettings("off", copy.c_str()));
        EXPECT_EQ(binding.state, Binding::State::Off);
        EXPECT_EQ(binding.constructScreenModeItem, nullptr);
        EXPECT_FALSE(binding.directRefreshAvailable());
        EXPECT_FALSE(isLoaded(copy));
    }
    // Only an exact "off" switches the binding off, so a different case, a trailing space or an
    // empty value still loads. The first round loads the copy; the later ones find it already in
    // the process.
    for (const char *notOff : {"Off", "OFF", "off ", "0", ""}) {
        const Binding binding = epaper::resolve(epaper::bindingSettings(notOff, copy.c_str()));
        EXPECT_EQ(binding.state, Binding::State::Loaded) << "'" << notOff << "': " << binding.loadError.toStdString();
        EXPECT_TRUE(binding.directRefreshAvailable()) << notOff;
        EXPECT_TRUE(isLoaded(copy)) << notOff;
    }
}

TEST(EpaperBinding, ResolvesEveryEntryOfTheStandIn)
{
    const Binding binding = epaper::resolve(epaper::bindingSettings(nullptr, standInPath().c_str()));
    ASSERT_EQ(binding.state, Binding::State::Loaded) << binding.loadError.toStdString();
    EXPECT_NE(binding.constructScreenModeItem, nullptr);
    EXPECT_NE(binding.framebufferInstance, nullptr);
    EXPECT_NE(binding.swapBuffers, nullptr);
    EXPECT_NE(binding.screenModeItemMetaObject, nullptr);
    EXPECT_NE(binding.ghostControl, nullptr);
    EXPECT_NE(binding.acep2GhostControl, nullptr);
    EXPECT_TRUE(binding.directRefreshAvailable());
    EXPECT_TRUE(binding.ghostControlAvailable());
    ASSERT_NE(binding.screenModeItemMetaObject, nullptr);
    EXPECT_STREQ(binding.screenModeItemMetaObject->className(), "EPScreenModeItem");

    // An instance's virtual-table pointer points two slots into the exported table.
    void *library = dlopen(standInPath().c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr);
    const char *table = static_cast<const char *>(dlsym(library, "_ZTV18EPFramebufferAcep2"));
    ASSERT_NE(table, nullptr);
    // With 8-byte pointers the expected address is 16 bytes past the exported symbol.
    EXPECT_EQ(binding.acep2VirtualTable, table + 2 * sizeof(void *));
}

TEST(EpaperBinding, LibraryPathComesFromTheEnvironmentEvenWhenEmpty)
{
    {
        const Binding binding = epaper::resolve(epaper::bindingSettings(nullptr, "/nonexistent/libqsgepaper.so"));
        EXPECT_EQ(binding.state, Binding::State::LoadFailed);
        // The loader's own message names the path, which shows that the given path was tried and
        // that its error text reached loadError.
        EXPECT_NE(binding.loadError.indexOf("/nonexistent/libqsgepaper.so"), -1) << binding.loadError.toStdString();
    }
    {
        // Not replaced by the default: the loader gets "" and answers with the
        // program itself, which exports none of the plugin's names.
        const Binding binding = epaper::resolve(epaper::bindingSettings(nullptr, ""));
        EXPECT_EQ(binding.state, Binding::State::Loaded) << binding.loadError.toStdString();
        EXPECT_EQ(binding.constructScreenModeItem, nullptr);
        EXPECT_FALSE(binding.directRefreshAvailable());
        EXPECT_FALSE(binding.ghostControlAvailable());
    }
    // Runs only where no plugin is installed at the default path, since otherwise a null path
    // would load that library and the expected failure would not occur.
    if (!std::filesystem::exists("/usr/lib/plugins/scenegraph/libqsgepaper.so")) {
        const Binding binding = epaper::resolve(epaper::bindingSettings(nullptr, nullptr));
        EXPECT_EQ(binding.state, Binding::State::LoadFailed);
        EXPECT_NE(binding.loadError.indexOf("/usr/lib/plugins/scenegraph/libqsgepaper.so"), -1)
            << binding.loadError.toStdString();
    }
}

}  // namespace

// Fixtures with external linkage, so their type names are plain.
namespace binding_fixtures {

// The virtual destructor gives the class a virtual table, which typeName and hasVirtualTable both
// need.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

// Has a meta-object but no "mode" property, for the NoModeProperty result.
class WithoutMode : public QObject {
    Q_OBJECT
};

// Its "mode" is a plain int, so the property is found but is not an enumeration. The start value 5
// shows whether a rejected name wrote anything.
class IntMode : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mode MEMBER mode)
public:
    int mode = 5;
};

class EnumMode : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode MEMBER mode)
public:
    // The values differ from the keys' positions 0 and 1, so writing an index in place of the
    // value would be noticed.
    enum Mode : int { Light = 4, Dark = 7 };
    // Registers the keys with the meta-object; the lookup of "Light" and "Dark" by name depends on
    // it.
    Q_ENUM(Mode)
    Mode mode = Light;
};

}  // namespace binding_fixtures

namespace {

using namespace binding_fixtures;

struct Hidden : Base {};  // internal linkage: its raw type name starts with "*"

TEST(EpaperBinding, ReadsTheClassOfAnObjectFromItsVirtualTable)
{
    const Base base;
    const Derived derived;
    const Hidden hidden;
    EXPECT_EQ(epaper::typeName(&base), QString::fromLatin1(typeid(Base).name()));
    EXPECT_EQ(epaper::typeName(&derived), QString::fromLatin1(typeid(Derived).name()));
    EXPECT_EQ(epaper::typeName(&hidden), QString::fromLatin1(typeid(Hidden).name()));
    EXPECT_FALSE(epaper::typeName(&hidden).startsWith(QLatin1Char('*')));

    // Reads the first word of the object, which is the same kind of address that Binding keeps in
    // acep2VirtualTable.
    const void *derivedTable = *reinterpret_cast<const void *const *>(&derived);
    EXPECT_TRUE(epaper::hasVirtualTable(&derived, derivedTable));
    // Base and Derived are related but have separate tables, so the comparison is for the exact
    // class and not for inheritance.
    EXPECT_FALSE(epaper::hasVirtualTable(&base, derivedTable));
    // A null table is what a binding holds when the symbol was not found; it must match no object.
    EXPECT_FALSE(epaper::hasVirtualTable(&derived, nullptr));
}

TEST(EpaperBinding, AppliesOnlyKnownNamesOfAnEnumeratedModeProperty)
{
    struct Case {
        const char *name;
        epaper::ModeResult result;
        int value;  // of the enumerated item afterwards
    } cases[] = {
        {"Dark", epaper::ModeResult::Applied, 7},      {"Light", epaper::ModeResult::Applied, 4},
        {"dark", epaper::ModeResult::UnknownMode, 4},  {"DARK", epaper::ModeResult::UnknownMode, 4},
        {"", epaper::ModeResult::UnknownMode, 4},      {"Dark ", epaper::ModeResult::UnknownMode, 4},
        {"Grey", epaper::ModeResult::UnknownMode, 4},
    };
    for (const Case &c : cases) {
        // Each case gets a new item that starts at Light, which is 4. A value of 4 after a
        // rejected name therefore means nothing was written, while "Dark" has to move it to 7.
        EnumMode item;
        EXPECT_EQ(epaper::applyMode(&item, QString::fromLatin1(c.name)), c.result) << c.name;
        EXPECT_EQ(item.mode, c.value) << c.name;
    }

    WithoutMode plain;
    EXPECT_EQ(epaper::applyMode(&plain, QStringLiteral("Dark")), epaper::ModeResult::NoModeProperty);
    IntMode numbered;
    // The property exists here, so the answer is UnknownMode and not NoModeProperty, and the
    // number stays as it was.
    EXPECT_EQ(epaper::applyMode(&numbered, QStringLiteral("Dark")), epaper::ModeResult::UnknownMode);
    EXPECT_EQ(numbered.mode, 5);
}

}  // namespace

#include "epaper_binding_test.moc"
