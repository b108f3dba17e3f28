#pragma once
// Installing a downloaded package: a copy of the installed version kept
// beside the root, the installer script written into the work folder and
// started as a transient systemd unit; and copying the kept version back.

#include <array>
#include <string>

#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-update/settings.h"

namespace vesk::update {

// The root's entries a kept version holds, in the order they are copied.
inline constexpr std::array<const char *, 7> kKeptEntries = {"bin", "qml", "apps", "lib", "fonts", "VERSION", "BUILT"};

// `cp -a from to`.
bool copyTree(const std::string &from, const std::string &to);

base::Result<void> keepPrevious(const Settings &settings);
base::Result<void> rollback(const Settings &settings);

// What the installer script is written with.
struct ScriptValues {
    std::string version;   // the version it installs
    std::string workDir;
    std::string topFolder;  // the unpacked top folder
    std::string replaced;  // the version before the update
    std::string root;
    std::string unpacked;  // the folder the package was unpacked into
    std::string only;      // the start argument
};
std::string installerScript(const ScriptValues &values);

// The script's path, once it is written (and, unless a dry run, started).
base::Result<std::string> install(const Settings &settings);

}  // namespace vesk::update
