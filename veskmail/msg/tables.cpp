// Layout tables: the reader's narrow page cannot hold mail built from tables
// nested many levels deep, so the deeper ones become a run of blocks.

#include <vector>

#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg::internal {

std::string flattenTables(std::string_view html, int limit) {
    std::vector<bool> stays;  // one per open table: still a table, or a block now
    int staying = 0;
    return replaceEach(html, patterns().table, [&](std::string &out, const Groups &g) {
        bool closing = !g[1].empty();
        std::string name = asciiLower(g[2]);
        bool insideFlat = !stays.empty() && !stays.back();
        if (name == "td" || name == "th") {
            if (!insideFlat)
                out += g[0];
            else if (closing)
                out += "</div>";
            else
                out.append("<div").append(g[3]).append(">");
        } else if (name == "table") {
            if (!closing) {
                bool keep = !insideFlat && staying < limit;
                stays.push_back(keep);
                if (keep) {
                    ++staying;
                    out += g[0];
                } else {
                    out += "<div>";
                }
            } else if (!stays.empty()) {
                bool kept = stays.back();
                stays.pop_back();
                if (kept) {
                    --staying;
                    out += g[0];
                } else {
                    out += "</div>";
                }
            }
        } else if (!insideFlat) {
            out += g[0];  // tbody, thead, tfoot and tr of a real table
        }
    });
}

}  // namespace vesk::msg::internal
