/*
 * Compares dotted versions part by part, by the number each part starts with, and stops at the
 * first difference. No input is an error: a part without leading digits counts as zero, and so
 * does one that the shorter version lacks.
 */
#include <vector>

#include "veskmail/base/text.h"
#include "veskmail/signed/signed.h"

namespace vesk::signedupdate {

namespace {

std::vector<std::string_view> parts(std::string_view version) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto dot = version.find('.', start);
        out.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return out;
        start = dot + 1;
    }
}

// The leading digits of a part without its leading zeros: the part's value
// as text, so a run of any length compares without overflowing.
std::string_view value(std::string_view part) {
    std::size_t end = 0;
    while (end < part.size() && part[end] >= '0' && part[end] <= '9')
        ++end;
    std::size_t start = 0;
    while (start < end && part[start] == '0')
        ++start;
    return part.substr(start, end - start);
}

// Needs values without leading zeros. Then more digits mean a larger number, so "10" beats "9" by
// length although "1" sorts before "9"; at equal length the order of the characters is the order
// of the numbers.
int compareValues(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    const auto left = parts(base::trimSpace(a));
    const auto right = parts(base::trimSpace(b));
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        // An empty value stands for zero, so "1.2" equals "1.2.0".
        const auto x = i < left.size() ? value(left[i]) : std::string_view();
        const auto y = i < right.size() ? value(right[i]) : std::string_view();
        if (const int c = compareValues(x, y); c != 0)
            return c;
    }
    return 0;
}

}  // namespace vesk::signedupdate
