#include "veskmail/cmd/vesk-ai/loose_json.h"

#include <istream>
#include <streambuf>

#include "veskmail/base/text.h"

namespace vesk::ai {
namespace {

using base::Json;

// Reads a view in place, so trying every "{" copies nothing.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text) {
        char *start = const_cast<char *>(text.data());
        setg(start, start, start + text.size());
    }
};

// The first complete value at the start of text, whatever follows it.
std::optional<Json> firstValue(std::string_view text) {
    ViewBuffer buffer(text);
    std::istream input(&buffer);
    Json value;
    try {
        input >> value;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

base::Result<Json> looseJSON(std::string_view text) {
    text = base::trimSpace(text);
    if (auto whole = base::parseJson(text); whole && whole->is_object())
        return std::move(*whole);
    for (auto at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
        if (auto value = firstValue(text.substr(at)); value && value->is_object())
            return std::move(*value);
    }
    return base::Error::other("no JSON object");
}

}  // namespace vesk::ai
