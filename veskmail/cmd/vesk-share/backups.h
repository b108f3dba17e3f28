#pragma once
// The backups folder as the web page sees it: the newest backup to download
// and a backup sent from the computer, stored whole or not at all.

#include "veskmail/base/result.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vesk::share {

struct BackupFile {
    std::string path;
    std::string name;
    struct stat details {};
};

std::optional<BackupFile> newestBackup(const std::string &dir);

// The name as it may stand in double quotes in Content-Disposition: without
// quotes, backslashes and control bytes, so it can neither end the header
// nor add one.
std::string attachmentName(const std::string &name);

// Delivers the parts of a multipart body in order: header(field name) for
// each part, then content(data, size) for its bytes; either may return false
// to stop reading. Returns false when the body could not be read.
using PartReader = std::function<bool(std::function<bool(const std::string &)> header,
                                      std::function<bool(const char *, size_t)> content)>;

struct Upload {
    bool multipart = false;
    PartReader read;
};

struct UploadPlace {
    std::string dir;
    // Bytes free to unprivileged users in dir, nothing when unknown.
    std::function<std::optional<int64_t>(const std::string &)> freeBytes;
    std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

std::optional<int64_t> statvfsFreeBytes(const std::string &dir);
int64_t uploadLimit(std::optional<int64_t> freeBytes);
std::string uploadName(std::chrono::system_clock::time_point when, const std::string &kind);

// The saved file's name, or the error as a sentence fragment.
base::Result<std::string> saveUpload(const Upload &upload, const UploadPlace &place);

}  // namespace vesk::share
