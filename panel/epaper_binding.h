#pragma once
// Run-time binding to the device's e-paper scene-graph plugin. The plugin is
// a closed library that exports only C++ entry points, so the shell finds
// them by their mangled names and calls members as plain functions with the
// object first, never linking against the library.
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

// Resolves the plugin as the environment says (VESK_SCREENMODE,
// VESK_EPAPER_LIB). Opened libraries are never closed. Each user caches its
// own result for the life of the process.
Binding resolve();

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
