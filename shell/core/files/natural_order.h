#pragma once
// The order in which people expect names of files to be listed: runs of
// digits compare by their value, letters without regard to case.
#include <QString>

namespace files {

// Whether a sorts before b. Leading ASCII zeros of a digit run and letter case
// never decide on their own, so "a01" and "a1", or "Apple" and "apple",
// compare equal. Any Unicode decimal digit counts as a digit.
bool naturalLess(const QString &a, const QString &b);

}  // namespace files
