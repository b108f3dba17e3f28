#pragma once
// One event line of the screen-sharing server: each line carries one key;
// the keys the shell shows are read here, every other key is ignored.
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ShareEvent {
    std::optional<QStringList> urls;
    std::optional<int> viewers;
    std::optional<QString> error;

    bool any() const { return urls || viewers || error; }
};

// A line that is no JSON object reads as an event without keys.
ShareEvent parseShareEvent(const QByteArray &line);
