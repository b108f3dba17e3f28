/*
 * Turns the brief, the saved list and the settings into JSON text and back, and reads or replaces
 * whole files. Encoding builds a JSON value member by member and ends in encodeLine. Decoding
 * parses the text, checks its outer shape and lets one reader per member fill a fresh object, with
 * errors passed up as results. Times go through timeJson and readTime, which have to stay inverses
 * of each other, as do the encoder and decoder of each type. The functions share no changing
 * state.
 */
#include "newsleaf/app/state_files.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <date/tz.h>

#include "newsleaf/base/atomic_write.h"
#include "veskmail/base/json.h"
#include "veskmail/base/time.h"

namespace newsleaf::app {
namespace {

using vesk::base::Error;
using vesk::base::Json;
using vesk::base::readMember;
using vesk::base::Result;

// Gives the seconds east of UTC that apply at that moment, so a winter and a summer time in one
// zone can differ by an hour. Without a zone, the system's own local time decides.
std::int32_t offsetAt(const date::time_zone *loc, std::chrono::sys_seconds at)
{
    if (loc)
        return std::int32_t(loc->get_info(at).offset.count());
    std::time_t t = at.time_since_epoch().count();
    std::tm local{};
    localtime_r(&t, &local);
    return std::int32_t(local.tm_gmtoff);
}

// The epoch of the clock stands for a time never set, written as the zero time.
Json timeJson(Time at, const date::time_zone *loc)
{
    if (at == Time{})
        return vesk::base::Time().format();
    const auto since = at.time_since_epoch();
    // Rounds down and not towards zero, so the nanoseconds are never negative. Half a second
    // before 1970 becomes -1 second and 500000000 nanoseconds.
    const auto secs = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return vesk::base::Time::fromUnix(secs.count(), std::int32_t(nanos.count()),
                                      offsetAt(loc, std::chrono::sys_seconds(secs)))
        .format();
}

// An absent member is no error and leaves out as it was; so does a time that is refused.
Result<void> readTime(const Json &object, const char *key, Time &out)
{
    vesk::base::Time read;
    if (!vesk::base::findMember(object, key))
        return {};
    if (auto r = readMember(object, key, read); !r)
        return r;
    // The counterpart of timeJson: the zero time becomes the clock's epoch again, this program's
    // value for a time never set.
    if (read.isZero()) {
        out = Time{};
        return {};
    }
    // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
    constexpr std::int64_t kLimit = std::chrono::duration_cast<std::chrono::seconds>(Time::duration::max()).count() - 1;
    // The largest count is about 9223372036.85 seconds, so the limit is 9223372035. The second
    // given up leaves room for up to 999999999 nanoseconds, which would otherwise overflow the sum
    // below.
    if (read.unixSeconds() > kLimit || read.unixSeconds() < -kLimit)
        return Error::other(std::string("member \"") + key + "\" is a time out of range");
    out = Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(read.unixSeconds()) +
                                                          std::chrono::nanoseconds(read.nanos())));
    return {};
}

// Takes whole numbers as well as fractions, which it must, since scoreJson writes 20.0 as 20. An
// absent member leaves out unchanged.
Result<void> readDouble(const Json &object, const char *key, double &out)
{
    const Json *v = vesk::base::findMember(object, key);
    if (!v)
        return {};
    if (!v->is_number())
        return Error::other(std::string("member \"") + key + "\" must be a number, not " + v->type_name());
    out = v->get<double>();
    return {};
}

// Whole scores are written without a fraction, as "20" and not "20.0".
Json scoreJson(double score)
{
    // Below 9.0e15 a double still holds whole numbers exactly and the cast to 64 bits cannot
    // overflow. So 20.0 becomes 20, while 20.5 and larger values stay doubles.
    if (std::isfinite(score) && score == std::floor(score) && std::fabs(score) < 9.0e15)
        return std::int64_t(score);
    return score;
}

// Heading and Image appear only when set, but Text is written even when empty: a picture block has
// its address and an empty Text.
Json blockJson(const article::Block &block)
{
    Json j = Json::object();
    if (block.Heading)
        j["Heading"] = true;
    if (!block.Image.empty())
        j["Image"] = block.Image;
    j["Text"] = block.Text;
    return j;
}

Json blocksJson(const std::vector<article::Block> &blocks)
{
    // Made an array from the start, so no blocks are written as [] and not as null.
    Json list = Json::array();
    for (const auto &block : blocks)
        list.push_back(blockJson(block));
    return list;
}

Result<article::Block> decodeBlock(const Json &j)
{
    if (auto r = vesk::base::requireObject(j, "a block"); !r)
        return r.error();
    article::Block block;
    // The readers in the braces run from left to right and fill block; a failure does not stop
    // those after it. decoded then makes one result of them. The other decoders work the same way.
    return vesk::base::decoded(block, {readMember(j, "Heading", block.Heading), readMember(j, "Image", block.Image),
                                       readMember(j, "Text", block.Text)});
}

Result<rank::Ref> decodeRef(const Json &j)
{
    if (auto r = vesk::base::requireObject(j, "a reference"); !r)
        return r.error();
    rank::Ref ref;
    return vesk::base::decoded(ref, {readMember(j, "Source", ref.Source), readMember(j, "Link", ref.Link)});
}

Json storyJson(const Story &story, const date::time_zone *loc)
{
    Json j = Json::object();
    j["Title"] = story.Title;
    j["Summary"] = story.Summary;
    j["Source"] = story.Source;
    Json refs = Json::array();
    // The order of the references has to survive, because Story::link() takes the first.
    for (const auto &ref : story.Refs)
        refs.push_back(Json{{"Source", ref.Source}, {"Link", ref.Link}});
    j["Refs"] = std::move(refs);
    j["Published"] = timeJson(story.Published, loc);
    j["Score"] = scoreJson(story.Score);
    j["Image"] = story.Image;
    // Thumb, Body and BodySource are left out when empty, unlike Image, which is written
    // regardless.
    if (!story.Thumb.empty())
        j["Thumb"] = story.Thumb;
    if (!story.Body.empty())
        j["Body"] = blocksJson(story.Body);
    if (!story.BodySource.empty())
        j["BodySource"] = story.BodySource;
    return j;
}

// Reads each member that storyJson writes; a member added to one has to be added to the other.
Result<Story> decodeStory(const Json &j)
{
    if (auto r = vesk::base::requireObject(j, "a story"); !r)
        return r.error();
    Story story;
    return vesk::base::decoded(
        story, {readMember(j, "Title", story.Title), readMember(j, "Summary", story.Summary),
                readMember(j, "Source", story.Source), readMember(j, "Refs", story.Refs, decodeRef),
                readTime(j, "Published", story.Published), readDouble(j, "Score", story.Score),
                readMember(j, "Image", story.Image), readMember(j, "Thumb", story.Thumb),
                readMember(j, "Body", story.Body, decodeBlock), readMember(j, "BodySource", story.BodySource)});
}

Result<SavedEntry> decodeEntry(const Json &j)
{
    if (auto r = vesk::base::requireObject(j, "a saved article"); !r)
        return r.error();
    SavedEntry entry;
    return vesk::base::decoded(
        entry, {readMember(j, "ID", entry.ID), readMember(j, "Title", entry.Title),
                readMember(j, "Source", entry.Source), readMember(j, "Link", entry.Link),
                readTime(j, "Published", entry.Published), readTime(j, "SavedAt", entry.SavedAt),
                readMember(j, "Body", entry.Body, decodeBlock), readMember(j, "Note", entry.Note),
                readMember(j, "Pages", entry.Pages)});
}

}  // namespace

// Returns a reference, so a story without references needs a string that outlives the call: the
// static empty one. Otherwise the result points into Refs and lasts only while Refs is unchanged.
const std::string &Story::link() const
{
    static const std::string none;
    return Refs.empty() ? none : Refs.front().Link;
}

// loc decides only the offset the times are written with, not the moment they name.
Result<std::string> encodeBrief(const Brief &brief, const date::time_zone *loc)
{
    Json stories = Json::array();
    for (const auto &story : brief.Stories)
        stories.push_back(storyJson(story, loc));
    Json j = Json::object();
    j["Updated"] = timeJson(brief.Updated, loc);
    j["Stories"] = std::move(stories);
    return vesk::base::encodeLine(j);
}

// Text that is not JSON, a top level that is not an object and a member that cannot be read each
// come back as an error, never as a partly filled brief.
Result<Brief> decodeBrief(std::string_view text)
{
    auto parsed = vesk::base::parseJson(text);
    if (!parsed)
        return parsed.error();
    if (auto r = vesk::base::requireObject(*parsed, "the brief"); !r)
        return r.error();
    Brief brief;
    return vesk::base::decoded(
        brief, {readTime(*parsed, "Updated", brief.Updated), readMember(*parsed, "Stories", brief.Stories, decodeStory)});
}

// The top level is a plain array, one object per article in the list's order, and decodeSaved
// expects just that.
Result<std::string> encodeSaved(const std::vector<SavedEntry> &saved, const date::time_zone *loc)
{
    Json list = Json::array();
    for (const auto &entry : saved) {
        Json j = Json::object();
        j["ID"] = entry.ID;
        j["Title"] = entry.Title;
        j["Source"] = entry.Source;
        j["Link"] = entry.Link;
        j["Published"] = timeJson(entry.Published, loc);
        j["SavedAt"] = timeJson(entry.SavedAt, loc);
        // Written even when empty, while an empty Note is left out.
        j["Body"] = blocksJson(entry.Body);
        if (!entry.Note.empty())
            j["Note"] = entry.Note;
        j["Pages"] = entry.Pages;
        list.push_back(std::move(j));
    }
    return vesk::base::encodeLine(list);
}

Result<std::vector<SavedEntry>> decodeSaved(std::string_view text)
{
    auto parsed = vesk::base::parseJson(text);
    if (!parsed)
        return parsed.error();
    return vesk::base::decodeList(*parsed, decodeEntry);
}

std::string encodeSettings(const Settings &settings)
{
    Json j = Json::object();
    j["Locked"] = settings.Locked;
    j["Rotation"] = settings.Rotation;
    return *vesk::base::encodeLine(j);
}

Result<Settings> decodeSettings(std::string_view text)
{
    auto parsed = vesk::base::parseJson(text);
    if (!parsed)
        return parsed.error();
    if (auto r = vesk::base::requireObject(*parsed, "the settings"); !r)
        return r.error();
    // Starts from the defaults of Settings, which the readers then overwrite.
    Settings settings;
    return vesk::base::decoded(settings,
                               {readMember(*parsed, "Locked", settings.Locked), readMember(*parsed, "Rotation", settings.Rotation)});
}

// Tells a file that cannot be opened, which gives nullopt, from an empty one, which gives an empty
// string.
std::optional<std::string> readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    // An empty file sets the fail bit on bytes and not on in, so it still counts as read.
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

// Makes the folder and any missing parents first; a folder already there is no error. With the
// error code passed in, a failure comes back as a result and not as an exception.
Result<void> replaceFile(const std::string &folder, const std::string &name, std::string_view bytes)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error::other("Could not create " + folder + ": " + error.message() + ".");
    return writeFileAtomically(folder + "/" + name, bytes, 0644);
}

}  // namespace newsleaf::app
