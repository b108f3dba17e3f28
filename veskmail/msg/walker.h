#pragma once
// One decoding pass over a message: the bodies it finds, and its
// attachments and inline pictures saved as files.

#include <string>
#include <string_view>
#include <vector>

#include "veskmail/msg/header_block.h"
#include "veskmail/msg/message.h"
#include "veskmail/msg/transfer.h"

namespace vesk::msg::internal {

constexpr int kMaxParts = 60;                       // containers and nested messages included
constexpr std::size_t kMaxFiles = 12;
constexpr std::size_t kMaxAttachment = 26214400;    // 25 MiB
constexpr std::size_t kMaxBody = 4194304;           // 4 MiB per text or HTML part
constexpr std::size_t kMinPicture = 600;            // smaller pictures are tracking pixels and spacers
constexpr std::size_t kContainerBudget = 67108864;  // 64 MiB of decoded containers per message

struct walker {
    std::vector<std::string> texts;
    std::vector<std::string> htmls;
    std::vector<File> files;
    std::string dir;  // empty: files are listed but not written
    int parts = 0;
    std::size_t containerBytes = 0;  // decoded so far for transfer-encoded containers

    void part(const HeaderMap &header, std::string_view body);
    Decoded containerBody(std::string_view body, std::string_view encoding);
    void save(std::string_view name, const std::string &type, std::string_view data, std::string_view contentId);
};

// A file name made safe for any file system: letters, digits, blanks and
// "._()+-" stay, everything else becomes "_"; ends trimmed.
std::string sanitiseName(std::string_view name);

}  // namespace vesk::msg::internal
