// The cleaning as a whole, and the removal of what the reader never shows.

#include "veskmail/msg/clean.h"

#include "veskmail/base/text.h"
#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg {

namespace internal {

std::string withoutHiddenBlocks(std::string_view html) { return removeAll(html, patterns().hidden); }

// Each pass scans what the one before left, so text removed early is not searched again.
std::string withoutUnseen(std::string_view html) {
    const Patterns &p = patterns();
    std::string out = removeAll(html, p.head);
    out = removeAll(out, p.hidden);
    out = removeAll(out, p.style);
    out = removeAll(out, p.script);
    return removeAll(out, p.comment);
}

}  // namespace internal

std::string cleanHTMLWeb(std::string_view html, const std::vector<File> &files,
                         const std::map<std::string, WebImage> &images) {
    using namespace internal;
    // Goes first, so the later steps spend no work on pictures, tables or colours in parts that
    // are dropped anyway.
    std::string out = withoutUnseen(html);
    out = withoutRemoteReferences(out);
    out = replacePictures(out, files, images);
    out = flattenTables(out, 4);
    out = inkColours(out);
    // The trimmed result is copied into a new string because out ends with this call.
    return std::string(base::trimSpace(out));
}

}  // namespace vesk::msg
