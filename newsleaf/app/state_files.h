#pragma once
// The three files the reader keeps in its data folder: brief.json (the
// stories of the last refresh with the text fetched for them), saved.json
// (the articles saved as PDFs) and settings.json (present only while the
// rotation is locked). Times are written with the offset of the zone they
// are shown in; the zero time stands for "no date".
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "newsleaf/article/article.h"
#include "newsleaf/rank/rank.h"
#include "veskmail/base/result.h"

namespace date {
class time_zone;
}

namespace newsleaf::app {

using Time = feeds::Time;

// A story of the brief with what the reader fetched for it.
struct Story : rank::Story {
    std::vector<article::Block> Body;
    std::string BodySource;  // outlet whose page gave the Body

    // The link of its first reference, which names the story.
    const std::string &link() const;
};

struct Brief {
    Time Updated{};
    std::vector<Story> Stories;
};

struct SavedEntry {
    std::string ID;
    std::string Title;
    std::string Source;
    std::string Link;
    Time Published{};
    Time SavedAt{};
    std::vector<article::Block> Body;
    std::string Note;
    int Pages = 0;
};

struct Settings {
    bool Locked = false;
    int Rotation = 0;
};

// loc: the zone whose offset the times are written with; null: the device's own.
vesk::base::Result<std::string> encodeBrief(const Brief &brief, const date::time_zone *loc);
vesk::base::Result<Brief> decodeBrief(std::string_view text);
vesk::base::Result<std::string> encodeSaved(const std::vector<SavedEntry> &saved, const date::time_zone *loc);
vesk::base::Result<std::vector<SavedEntry>> decodeSaved(std::string_view text);
std::string encodeSettings(const Settings &settings);
vesk::base::Result<Settings> decodeSettings(std::string_view text);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string &path);
// Creates the folder (and its parents, mode 0755) and replaces folder/name
// whole with the bytes (mode 0644).
vesk::base::Result<void> replaceFile(const std::string &folder, const std::string &name, std::string_view bytes);

}  // namespace newsleaf::app
