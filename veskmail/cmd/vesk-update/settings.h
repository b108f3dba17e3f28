#pragma once
// Where vesk-update finds the installation, its work folder and the update
// service, from the environment (an empty variable counts as unset), and
// what it reads from the installation: version, label and channel.

#include <string>

namespace vesk::update {

// The update service's base address this program was built with; empty in
// a build without an update service. Supplied at link time, like the key.
extern const char *const kBuiltinBaseUrl;

struct Settings {
    std::string root;         // VESK_ROOT
    std::string workDir;      // VESK_UPDATE_DIR, else vellora-update beside the root
    std::string previousDir;  // vellora-previous beside the root
    std::string channel;
    std::string osVersion;    // VESK_OS_VERSION, else IMG_VERSION of os-release
    std::string baseUrl;      // VESK_UPDATE_URL without trailing slashes, else the built-in one
    std::string only;         // VESK_ONLY when it is letters only
    bool dryRun = false;      // VESK_UPDATE_DRYRUN

    static Settings fromEnvironment(const std::string &osReleasePath = "/etc/os-release");

    std::string dataDir() const { return root + "/data"; }
    std::string cacheFile() const { return dataDir() + "/update.json"; }
    // packages/<channel>/engine, else VERSION.
    std::string currentVersion() const;
    // Empty without a channel; packages/<channel>/name, else PROFILE-name.
    std::string installedLabel() const;
};

// The trimmed text of a small file; nothing when it cannot be read.
bool readTrimmed(const std::string &path, std::string &out);

}  // namespace vesk::update
