// The quick replies file: a header line, then one reply a line; blank lines
// and lines starting with "#" are no replies.
#include "veskmail/base/text.h"
#include "veskmail/store/json_file.h"
#include "veskmail/store/store.h"

namespace vesk::store {

namespace {

constexpr const char *kFileName = "replies.txt";
constexpr const char *kHeader = "# Vellora quick replies, one per line";
constexpr std::size_t kMaxLine = 64 * 1024;

std::vector<std::string> parseReplies(std::string_view text) {
    std::vector<std::string> replies;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (end - pos > kMaxLine)
            break;  // an overlong line ends the list there
        std::string_view line = text.substr(pos, end - pos);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        line = base::trimSpace(line);  // also drops a carriage return
        if (line.empty() || line.front() == '#')
            continue;
        replies.emplace_back(line);
    }
    return replies;
}

}  // namespace

std::optional<std::vector<std::string>> Store::quickReplies() const {
    auto text = readStoreFile(path(kFileName));
    if (!text)
        return std::nullopt;
    return parseReplies(*text);
}

base::Result<void> Store::writeQuickReplies(const std::vector<std::string> &replies) const {
    std::string text = std::string(kHeader) + "\n";
    for (const auto &reply : replies) {
        text += reply;
        text += '\n';
    }
    // Replaced whole: the shell asks for the list while it is being saved,
    // and a save cut short must leave the old list, not an empty one.
    return replaceFile(path(kFileName), text, kFileMode);
}

}  // namespace vesk::store
