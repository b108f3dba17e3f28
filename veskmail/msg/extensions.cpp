/*
 * Finds a file extension for a media type. The table is built on the first lookup from a built-in
 * list and, where it can be opened, the system's /etc/mime.types; both go through addMimeTypes, so
 * the file adds to the built-in entries and replaces none.
 */
#include "veskmail/msg/extensions.h"

#include <fstream>
#include <sstream>

#include "veskmail/base/text.h"

namespace vesk::msg::internal {

namespace {

// Written in the format of mime.types, a type followed by its extensions, so one parser serves
// both.
constexpr std::string_view kBuiltIn = R"(
application/json json
application/msword doc
application/pdf pdf
application/rtf rtf
application/vnd.ms-excel xls
application/vnd.ms-powerpoint ppt
application/vnd.oasis.opendocument.spreadsheet ods
application/vnd.oasis.opendocument.text odt
application/vnd.openxmlformats-officedocument.presentationml.presentation pptx
application/vnd.openxmlformats-officedocument.spreadsheetml.sheet xlsx
application/vnd.openxmlformats-officedocument.wordprocessingml.document docx
application/xml xml
application/zip zip
audio/mpeg mp3
image/avif avif
image/gif gif
image/heic heic
image/jpeg jpeg jpg
image/png png
image/svg+xml svg
image/webp webp
message/rfc822 eml
text/calendar ics
text/css css
text/csv csv
text/html htm html
text/plain txt
text/vcard vcf
video/mp4 mp4
)";

const ExtensionTable &systemTable() {
    // Filled once per process, so later changes to the file are not seen.
    static const ExtensionTable table = [] {
        ExtensionTable t;
        addMimeTypes(t, kBuiltIn);
        std::ifstream file("/etc/mime.types");
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            addMimeTypes(t, text.str());
        }
        return t;
    }();
    return table;
}

}  // namespace

void addMimeTypes(ExtensionTable &table, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        auto words = base::fields(line);
        // A type without extensions is skipped before the table is touched, so it leaves no empty
        // entry.
        if (words.size() < 2)
            continue;
        auto &extensions = table[base::toLower(words[0])];
        for (std::size_t i = 1; i < words.size(); ++i)
            extensions.insert("." + base::toLower(words[i]));
    }
}

std::string firstExtension(const ExtensionTable &table, std::string_view type) {
    auto it = table.find(base::toLower(type));
    if (it == table.end() || it->second.empty())
        return {};
    // The first in the container's own order, which need not be the one listed first for the type.
    // Extensions carry their leading dot; an unknown type gives an empty string.
    return *it->second.begin();
}

std::string firstExtension(std::string_view type) { return firstExtension(systemTable(), type); }

}  // namespace vesk::msg::internal
