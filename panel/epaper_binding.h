#pragma once
// Run-time binding to the device's e-paper scene-graph plugin. The plugin is
// a closed library that exports only C++ entry points, so the shell finds
// them by their mangled names and calls members as plain functions with the
// object first, never linking against the library.
#include <QByteArray>
#include <QRect>
#include <QString>

#include <array>
#include <cstddef>

class QMetaObject;
class QObject;
class QQuickItem;

namespace epaper {

// The plugin does not publish the size of its screen-mode item, so the shell
// constructs it in a zeroed block of this size.
inline constexpr std::size_t screenModeItemBlockSize = 1024;

enum class Entry {
    ScreenModeItemConstructor,
    FramebufferInstance,
    SwapBuffers,
    ScreenModeItemMetaObject,
    GhostControl,
    Acep2GhostControl,
    Acep2VirtualTable,
};

struct EntryName {
    Entry entry;
    const char *symbol;  // as the platform's compiler (Itanium C++ ABI) spells it
};

// The one table of exported names the shell looks up.
const std::array<EntryName, 7> &entryNames();

// Members called as functions taking the object first. QRect and QFlags are
// trivially copyable and travel by value; EPScreenMode, the ghost-control
// mode and the update flags are int-sized.
using ScreenModeItemConstructor = void (*)(void *self, QQuickItem *parent);
using FramebufferInstance = void *(*)();
using SwapBuffers = void (*)(void *self, QRect rect, int mode, int updateFlags);
using GhostControl = void (*)(void *self, int mode);

struct Binding {
    enum class State {
        Off,         // VESK_SCREENMODE is "off": nothing was loaded
        LoadFailed,  // the loader refused the library; loadError says why
        Loaded,
    };
    State state = State::Off;
    QString loadError;

    ScreenModeItemConstructor constructScreenModeItem = nullptr;
    FramebufferInstance framebufferInstance = nullptr;
    SwapBuffers swapBuffers = nullptr;
    const QMetaObject *screenModeItemMetaObject = nullptr;
    GhostControl ghostControl = nullptr;
    GhostControl acep2GhostControl = nullptr;
    // Where an EPFramebufferAcep2 instance's virtual-table pointer points:
    // past the offset-to-top and type-information slots of the table.
    const void *acep2VirtualTable = nullptr;

    bool directRefreshAvailable() const
    {
        return framebufferInstance && swapBuffers && screenModeItemMetaObject;
    }
    bool ghostControlAvailable() const { return ghostControl || acep2GhostControl; }
};

// What a program's start-up decides about the binding.
struct BindingSettings {
    bool off = false;  // screen modes stay off for good: nothing is loaded
    QByteArray libraryPath = "/usr/lib/plugins/scenegraph/libqsgepaper.so";
};

// From the raw values of VESK_SCREENMODE and VESK_EPAPER_LIB (null when
// unset): off only for exactly "off"; a library path that is set is taken
// as it is, even when empty.
BindingSettings bindingSettings(const char *screenMode, const char *libraryPath);

// Resolves the plugin as the settings say. Opened libraries are never
// closed. Each user caches its own result for the life of the process.
Binding resolve(const BindingSettings &settings);

// The run-time type name of a polymorphic object, as its type information
// spells it, without the leading "*" of a name with internal linkage.
QString typeName(const void *object);

// Whether the object's dynamic type is exactly the class whose virtual table
// address point is given.
bool hasVirtualTable(const void *object, const void *virtualTable);

enum class ModeResult { Applied, NoModeProperty, UnknownMode };

// Writes a screen-mode name to the item's enumerated "mode" property.
ModeResult applyMode(QObject *item, const QString &mode);

}  // namespace epaper
