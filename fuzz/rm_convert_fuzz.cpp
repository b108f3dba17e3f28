// Stock pages converted into notebook ops: whatever a damaged page holds,
// every op has whole points and a size of at least 0.5, pressures stay in
// 0..100, and no value overflows on its way to an integer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QJsonObject>

#include "shell/documents/rm_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RmPage page;
    if (!readRmPage(std::string_view(reinterpret_cast<const char *>(data), size), page))
        return 0;
    for (const double k : {1.0, 1620.0 / 1404.0, 954.0 / 1404.0}) {
        int height = 0;
        const QJsonArray ops = rmconvert::convertLines(page, k, height);
        for (const QJsonValue &value : ops) {
            const QJsonObject op = value.toObject();
            const QJsonArray points = op.value(QStringLiteral("p")).toArray();
            if (points.isEmpty() || points.size() % 3 != 0 || !(op.value(QStringLiteral("s")).toDouble() >= 0.5))
                std::abort();
            for (qsizetype i = 2; i < points.size(); i += 3) {
                const double pressure = points.at(i).toDouble();
                if (pressure < 0 || pressure > 100)
                    std::abort();
            }
        }
    }
    return 0;
}
