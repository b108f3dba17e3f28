#include "veskmail/msg/multipart.h"

#include <string>

namespace vesk::msg::internal {

namespace {

enum class Delimiter { None, Next, Close };

// The line that starts at `at` against "--" + boundary: a delimiter may carry
// blanks after it, a closing one ends in "--" and may carry anything.
Delimiter delimiterAt(std::string_view body, std::size_t at, std::string_view dash, std::size_t &lineEnd) {
    std::size_t lf = body.find('\n', at);
    lineEnd = lf == std::string_view::npos ? body.size() : lf + 1;
    std::string_view line = body.substr(at, (lf == std::string_view::npos ? body.size() : lf) - at);
    if (!line.starts_with(dash))
        return Delimiter::None;
    std::string_view tail = line.substr(dash.size());
    if (tail.starts_with("--"))
        return Delimiter::Close;
    for (char c : tail)
        if (c != ' ' && c != '\t' && c != '\r')
            return Delimiter::None;
    return Delimiter::Next;
}

}  // namespace

std::vector<std::string_view> multipartParts(std::string_view body, std::string_view boundary) {
    std::vector<std::string_view> parts;
    if (boundary.empty())
        return parts;
    std::string dash = "--" + std::string(boundary);
    std::size_t partStart = std::string_view::npos;  // inside a part when set
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t lineEnd;
        Delimiter d = delimiterAt(body, at, dash, lineEnd);
        if (d != Delimiter::None) {
            if (partStart != std::string_view::npos) {
                // The line break before a delimiter belongs to it.
                std::size_t end = at;
                if (end > partStart && body[end - 1] == '\n')
                    --end;
                if (end > partStart && body[end - 1] == '\r')
                    --end;
                parts.push_back(body.substr(partStart, end - partStart));
            }
            if (d == Delimiter::Close)
                return parts;
            partStart = lineEnd;
        }
        at = lineEnd;
    }
    if (partStart != std::string_view::npos && partStart < body.size())
        parts.push_back(body.substr(partStart));
    return parts;
}

}  // namespace vesk::msg::internal
