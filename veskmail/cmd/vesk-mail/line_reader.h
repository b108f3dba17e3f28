#pragma once
// Reads request lines from a file descriptor. The buffer starts at 1 MiB
// and grows only for longer lines, up to 64 MiB; a longer line, like a read
// error, ends the input.

#include <optional>
#include <string_view>
#include <vector>

namespace vesk::mail {

class LineReader {
public:
    static constexpr std::size_t kInitialSize = 1 << 20;
    static constexpr std::size_t kMaxSize = 64 << 20;

    explicit LineReader(int fd, std::size_t initialSize = kInitialSize, std::size_t maxSize = kMaxSize);

    // The next line without its line feed (and a carriage return before it);
    // valid until the next call. Nothing at the end of input.
    std::optional<std::string_view> next();

private:
    int fd_;
    std::size_t maxSize_;
    std::vector<char> buffer_;
    std::size_t start_ = 0, end_ = 0;
    bool ended_ = false;
};

}  // namespace vesk::mail
