#pragma once
// The .metadata and .content files of the store, in the exact form the
// stock application writes them.
#include <cstdint>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace newsleaf::library {

inline constexpr const char *kFolderType = "CollectionType";
inline constexpr const char *kDocumentType = "DocumentType";

struct Metadata {
    std::string createdTime;
    bool deleted = false;
    std::string lastModified;
    std::string lastOpened = "0";
    int lastOpenedPage = 0;
    bool metadatamodified = false;
    bool modified = false;
    std::string parent;
    bool pinned = false;
    bool synced = false;
    std::string type;
    int version = 0;
    std::string visibleName;
};

// Indented by four spaces, keys in declared order, < > & escaped, no final
// line feed.
vesk::base::Result<std::string> encodeMetadata(const Metadata &metadata);
// Reads the members a folder lookup needs; a member of the wrong type fails.
vesk::base::Result<Metadata> decodeMetadata(std::string_view text);

std::string documentContent(int pageCount);
inline constexpr std::string_view kFolderContent = "{}";

// The current time in milliseconds since 1970, as the store writes it.
std::string stamp();

}  // namespace newsleaf::library
