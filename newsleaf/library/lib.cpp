/*
 * Finds or makes folders and adds PDFs in a document store kept as flat files, where each item is
 * an id with several suffixes. A lookup reads the .metadata files in name order and takes the
 * first that fits; when none does, a new item is written under a fresh id. Every write goes
 * through one atomic helper, and the first failure ends the operation and is handed back. The
 * combined save holds a lock over both steps, while the separate calls take none.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "newsleaf/base/atomic_write.h"
#include "newsleaf/library/library.h"
#include "newsleaf/library/metadata.h"

namespace newsleaf::library {
namespace {

namespace fs = std::filesystem;
using vesk::base::Error;
using vesk::base::Result;

constexpr std::string_view kMetadataSuffix = ".metadata";

// Not recursive: Folder and AddPDF must not take it, because AddPDFToFolder calls both while
// holding it.
std::mutex storeMu;

// The ids of the store's .metadata files, in the lexical order of their names.
std::vector<std::string> metadataIds(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code form a store that does not exist yet gives an empty list instead of an
    // exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() > kMetadataSuffix.size() && name.ends_with(kMetadataSuffix))
            names.push_back(std::move(name));
    }
    // Sorted before the suffix is cut, since that can change the order: a-b.metadata comes before
    // a.metadata, yet a comes before a-b.
    std::sort(names.begin(), names.end());
    for (std::string &name : names)
        name.resize(name.size() - kMetadataSuffix.size());
    return names;
}

std::optional<std::string> readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

// Like mkdir -p, each folder it makes with mode 0755 whatever the umask.
Result<void> makeFolders(const fs::path &folder)
{
    fs::path made;
    for (const fs::path &step : folder) {
        made /= step;
        // For /a/b this tries /, /a and /a/b in turn. The chmod undoes what the umask took away
        // and touches only folders made here; existing ones keep their mode.
        if (::mkdir(made.c_str(), 0755) == 0) {
            ::chmod(made.c_str(), 0755);
        } else if (errno != EEXIST) {
            return Error::other(fmt::format("Could not create {}: {}.", made.string(), std::strerror(errno)));
        }
    }
    return {};
}

Result<void> writeTo(const std::string &path, std::string_view bytes)
{
    return newsleaf::writeFileAtomically(path, bytes, 0644);
}

}  // namespace

std::string Lib::path(const std::string &id, const char *suffix) const
{
    return folder_ + "/" + id + suffix;
}

Result<std::string> Lib::Folder(const std::string &name) const
{
    // Files that cannot be read or decoded are passed over, so one broken item does not block the
    // search. If several folders fit, the fixed order makes repeated calls return the same one.
    for (const std::string &id : metadataIds(folder_)) {
        const auto text = readWhole(path(id, ".metadata"));
        if (!text)
            continue;
        const auto metadata = decodeMetadata(*text);
        if (metadata && metadata->type == kFolderType && metadata->visibleName == name && !metadata->deleted &&
            metadata->parent.empty())
            return id;
    }
    if (auto made = makeFolders(folder_); !made)
        return made.error();
    const std::string id = NewID();
    // The content goes first because the search looks at .metadata files only: if a write fails,
    // no half-made folder is found later.
    if (auto content = writeTo(path(id, ".content"), kFolderContent); !content)
        return content.error();
    Metadata metadata;
    metadata.createdTime = stamp();
    // Copied rather than stamped again, so that both times are equal.
    metadata.lastModified = metadata.createdTime;
    metadata.type = kFolderType;
    metadata.visibleName = name;
    auto encoded = encodeMetadata(metadata);
    if (!encoded)
        return std::move(encoded).error();
    if (auto written = writeTo(path(id, ".metadata"), *encoded); !written)
        return written.error();
    return id;
}

Added Lib::AddPDF(const std::string &folderId, const std::string &displayName, std::string_view pdf,
                  int pageCount) const
{
    // The id is set before the first write, so each early return below still carries it.
    Added added{NewID(), {}};
    if (added.status = writeTo(path(added.id, ".pdf"), pdf); !added.status)
        return added;
    if (added.status = writeTo(path(added.id, ".content"), documentContent(pageCount)); !added.status)
        return added;
    Metadata metadata;
    metadata.createdTime = stamp();
    metadata.lastModified = metadata.createdTime;
    metadata.parent = folderId;
    metadata.type = kDocumentType;
    metadata.visibleName = displayName;
    auto encoded = encodeMetadata(metadata);
    if (!encoded) {
        added.status = std::move(encoded).error();
        return added;
    }
    added.status = writeTo(path(added.id, ".metadata"), *encoded);
    return added;
}

Added Lib::AddPDFToFolder(const std::string &folderName, const std::string &displayName, std::string_view pdf,
                          int pageCount) const
{
    std::lock_guard lock(storeMu);
    auto folder = Folder(folderName);
    // No document has been started at this point, so the id stays empty.
    if (!folder)
        return {{}, std::move(folder).error()};
    return AddPDF(*folder, displayName, pdf, pageCount);
}

}  // namespace newsleaf::library
