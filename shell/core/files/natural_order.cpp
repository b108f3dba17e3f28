/*
 * Two positions move through the names side by side. Where both stand on a digit, whole runs are
 * compared as numbers; elsewhere single characters are compared in lower case. The first
 * difference decides.
 */
#include "shell/core/files/natural_order.h"

namespace files {

namespace {

// QChar::isDigit is true exactly for the general category Nd.
bool isDecimalDigit(QChar c)
{
    return c.isDigit();
}

qsizetype skipZeros(const QString &text, qsizetype from)
{
    while (from < text.size() && text[from] == QLatin1Char('0'))
        ++from;
    return from;
}

qsizetype digitRunEnd(const QString &text, qsizetype from)
{
    while (from < text.size() && isDecimalDigit(text[from]))
        ++from;
    return from;
}

}  // namespace

bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size()) {
        if (j >= b.size())
            return false;
        if (isDecimalDigit(a[i]) && isDecimalDigit(b[j])) {
            i = skipZeros(a, i);
            j = skipZeros(b, j);
            const qsizetype aEnd = digitRunEnd(a, i);
            const qsizetype bEnd = digitRunEnd(b, j);
            // Runs are compared by length and then digit by digit, never converted, so a long run
            // cannot overflow.
            const qsizetype aLength = aEnd - i;
            const qsizetype bLength = bEnd - j;
            // With the zeros gone, a shorter run is a smaller number.
            if (aLength != bLength)
                return aLength < bLength;
            for (qsizetype k = 0; k < aLength; ++k) {
                if (a[i + k] != b[j + k])
                    return a[i + k].unicode() < b[j + k].unicode();
            }
            // "file07b" and "file7a" go on behind their equal runs, where "b" against "a" decides.
            i = aEnd;
            j = bEnd;
            continue;
        }
        const char16_t left = a[i].toLower().unicode();
        const char16_t right = b[j].toLower().unicode();
        if (left != right)
            return left < right;
        ++i;
        ++j;
    }
    // Two equal names give false both ways, as sorting requires.
    return j < b.size();
}

}  // namespace files
