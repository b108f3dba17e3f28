#pragma once
// The paragraph score of the page's containers. Internal to article.
#include <gumbo.h>

#include <unordered_map>
#include <vector>

namespace newsleaf::article {

struct Scores {
    std::unordered_map<const GumboNode *, long> byNode;
    std::vector<const GumboNode *> order;  // document order of first scoring
};

Scores paragraphScores(const GumboNode *root);

}  // namespace newsleaf::article
