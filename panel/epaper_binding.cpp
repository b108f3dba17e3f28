/*
 * Opens the e-paper plugin at run time and looks up each name of a fixed symbol table in it,
 * giving callers typed pointers in a Binding. Control runs from bindingSettings, which turns raw
 * strings into settings, to resolve, which loads the library and fills the pointers. A symbol that
 * is absent stays a null pointer while the state is still Loaded, so users must test the pointers
 * and not just the state. The remaining helpers work on live objects: they read the class through
 * the virtual table, or write a mode by name through Qt's meta-object.
 */
#include "panel/epaper_binding.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QVariant>

#include <dlfcn.h>

#include <cstring>

#include <typeinfo>

namespace epaper {

namespace {

// EPScreenMode is taken to be an enumeration at namespace scope and the
// members to be non-const; a device with different declarations needs
// different spellings here.
const std::array<EntryName, 7> names = {{
    {Entry::ScreenModeItemConstructor, "_ZN16EPScreenModeItemC1EP10QQuickItem"},
    {Entry::FramebufferInstance, "_ZN13EPFramebuffer8instanceEv"},
    {Entry::SwapBuffers, "_ZN13EPFramebuffer11swapBuffersE5QRect12EPScreenMode6QFlagsINS_10UpdateFlagEE"},
    {Entry::ScreenModeItemMetaObject, "_ZN16EPScreenModeItem16staticMetaObjectE"},
    {Entry::GhostControl, "_ZN13EPFramebuffer12ghostControlENS_16GhostControlModeE"},
    {Entry::Acep2GhostControl, "_ZN18EPFramebufferAcep212ghostControlEN13EPFramebuffer16GhostControlModeE"},
    {Entry::Acep2VirtualTable, "_ZTV18EPFramebufferAcep2"},
}};

template <typename Function>
Function function(void *address)
{
    return reinterpret_cast<Function>(address);
}

// An object's first word points into its class's virtual table, whose slot
// before that point holds the class's type information.
const void *virtualTableOf(const void *object)
{
    // The object must be polymorphic with its virtual-table pointer at offset zero; anything else
    // gives a meaningless address.
    return *static_cast<const void *const *>(object);
}

}  // namespace

const std::array<EntryName, 7> &entryNames() { return names; }

BindingSettings bindingSettings(const char *screenMode, const char *libraryPath)
{
    BindingSettings settings;
    settings.off = screenMode && std::strcmp(screenMode, "off") == 0;
    // Set but empty is passed to the loader as it is, not replaced by the default.
    if (libraryPath)
        settings.libraryPath = libraryPath;
    return settings;
}

Binding resolve(const BindingSettings &settings)
{
    Binding binding;
    if (settings.off)
        return binding;

    const QByteArray &path = settings.libraryPath;
    // RTLD_NOLOAD succeeds only if the library is already in the process; otherwise the next call
    // loads it. RTLD_NOW makes unresolved functions fail here instead of at a later call.
    void *library = dlopen(path.constData(), RTLD_NOLOAD | RTLD_NOW);
    if (!library)
        library = dlopen(path.constData(), RTLD_NOW);
    if (!library) {
        const char *error = dlerror();
        binding.state = Binding::State::LoadFailed;
        binding.loadError = QString::fromLocal8Bit(error ? error : "unknown loader error");
        return binding;
    }
    binding.state = Binding::State::Loaded;

    for (const EntryName &name : names) {
        void *address = dlsym(library, name.symbol);
        switch (name.entry) {
        case Entry::ScreenModeItemConstructor:
            binding.constructScreenModeItem = function<ScreenModeItemConstructor>(address);
            break;
        case Entry::FramebufferInstance:
            binding.framebufferInstance = function<FramebufferInstance>(address);
            break;
        case Entry::SwapBuffers:
            binding.swapBuffers = function<SwapBuffers>(address);
            break;
        case Entry::ScreenModeItemMetaObject:
            binding.screenModeItemMetaObject = static_cast<const QMetaObject *>(address);
            break;
        case Entry::GhostControl:
            binding.ghostControl = function<GhostControl>(address);
            break;
        case Entry::Acep2GhostControl:
            binding.acep2GhostControl = function<GhostControl>(address);
            break;
        case Entry::Acep2VirtualTable:
            // Without this test a missing symbol would become the small non-null address 2 *
            // sizeof(void *) and pass for a real table.
            if (address)
                binding.acep2VirtualTable = static_cast<const char *>(address) + 2 * sizeof(void *);
            break;
        }
    }
    return binding;
}

QString typeName(const void *object)
{
    // Slot -1 from the address point is the second word of the table: with 8-byte pointers the
    // object points at table + 16 and the type information is read from table + 8.
    const auto *table = static_cast<const std::type_info *const *>(virtualTableOf(object));
    const char *name = table[-1]->name();
    if (*name == '*')
        ++name;
    return QString::fromLatin1(name);
}

bool hasVirtualTable(const void *object, const void *virtualTable)
{
    return virtualTable && virtualTableOf(object) == virtualTable;
}

ModeResult applyMode(QObject *item, const QString &mode)
{
    const QMetaObject *meta = item->metaObject();
    const int index = meta->indexOfProperty("mode");
    if (index < 0)
        return ModeResult::NoModeProperty;
    const QMetaProperty property = meta->property(index);
    // A "mode" property that exists but is a plain number has no keys to look up, so every name
    // counts as unknown.
    if (!property.isEnumType())
        return ModeResult::UnknownMode;
    bool known = false;
    // Keys match case-sensitively. Success is read from the flag because the -1 returned on
    // failure could also be an enumerator's value.
    const int value = property.enumerator().keyToValue(mode.toLatin1().constData(), &known);
    if (!known)
        return ModeResult::UnknownMode;
    property.write(item, value);
    return ModeResult::Applied;
}

}  // namespace epaper
