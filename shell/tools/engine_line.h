#pragma once
// One answer line of a JSON-lines engine: {"id":n,"data":{...}} or
// {"id":n,"done":true,"ok":bool}. Only "id", "done", "ok" and "data" count.
#include <QByteArray>
#include <QVariantMap>

struct EngineLine {
    enum class Kind { Unusable, Data, Done };
    Kind kind = Kind::Unusable;
    int id = 0;  // 0 when missing, not a number or not a whole number
    bool ok = false;
    QVariantMap data;
};

// The line without its newline; surrounding white space is allowed.
EngineLine parseEngineLine(const QByteArray &line);
