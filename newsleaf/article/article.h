#pragma once
// A story's web page reduced to the few blocks an e-ink page shows: paragraphs,
// subheadings and captioned pictures. Nothing here keeps state between calls.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/http/http.h"

namespace newsleaf::article {

struct Block {
    bool Heading = false;
    std::string Image;  // absolute http(s) address; empty for a text block
    std::string Text;   // for a picture, its caption

    bool operator==(const Block &) const = default;
};

// Pages beyond this are cut; the parser then closes what is open.
inline constexpr std::size_t kMaxPageBytes = 6u << 20;
// Fewer text bytes than this is a page with no article on it.
inline constexpr std::size_t kMinArticleText = 500;

// The page at the address, read and reduced; its final address after
// redirects resolves the pictures.
vesk::base::Result<std::vector<Block>> Fetch(const vesk::base::Context &context, const vesk::http::Client &client,
                                             const std::string &address, const std::string &userAgent);

// The blocks of one HTML document; relative picture addresses need a base.
vesk::base::Result<std::vector<Block>> Extract(std::string_view document, const std::optional<std::string> &base);

// Bytes of text in the blocks that are not pictures.
std::size_t textLength(const std::vector<Block> &blocks);

}  // namespace newsleaf::article
