#pragma once
// The stock application's document store as newsleaf writes into it: a
// top-level folder found or made by name, and PDFs added to it as the stock
// library lists them. Every call looks at the store afresh.
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace newsleaf::library {

// A version-4 UUID in lower-case hex, 8-4-4-4-12.
std::string NewID();

// The files of one document written so far: the id is known as soon as the
// PDF is placed, and stays known when a later file fails.
struct Added {
    std::string id;
    vesk::base::Result<void> status;
};

class Lib {
public:
    explicit Lib(std::string folder) : folder_(std::move(folder)) {}

    const std::string &folder() const { return folder_; }

    // The top-level folder of exactly this name, made when there is none.
    vesk::base::Result<std::string> Folder(const std::string &name) const;
    // A new document in folderId: the PDF, its .content, its .metadata last,
    // so a document whose files failed is never listed.
    Added AddPDF(const std::string &folderId, const std::string &displayName, std::string_view pdf,
                 int pageCount) const;
    // Folder and AddPDF under one process-wide store lock, so saves that
    // overlap make the folder once.
    Added AddPDFToFolder(const std::string &folderName, const std::string &displayName, std::string_view pdf,
                         int pageCount) const;

private:
    std::string path(const std::string &id, const char *suffix) const;

    std::string folder_;
};

}  // namespace newsleaf::library
