/*
 * Turns a Metadata record into indented JSON text and back, and supplies the document content text
 * and time stamp that go with it. Encoding writes all thirteen members, while decoding fills four
 * and leaves the rest at the struct's defaults, so a decoded record is not a full copy of its
 * file. Failures in either direction come back as an error in the Result.
 */
#include "newsleaf/library/metadata.h"

#include <chrono>

#include <fmt/format.h>

#include "veskmail/base/json.h"

namespace newsleaf::library {
namespace {

using vesk::base::Error;
using vesk::base::Json;

// The stock application writes these three as escapes; they only occur
// inside strings, so a pass over the whole text changes nothing else.
std::string escapeMarkup(const std::string &json)
{
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

vesk::base::Result<std::string> encodeMetadata(const Metadata &m)
{
    Json object = Json::object();
    // The members are assigned in alphabetical order, so the output order is the same whether the
    // object sorts its keys or keeps insertion order.
    object["createdTime"] = m.createdTime;
    object["deleted"] = m.deleted;
    object["lastModified"] = m.lastModified;
    object["lastOpened"] = m.lastOpened;
    object["lastOpenedPage"] = m.lastOpenedPage;
    object["metadatamodified"] = m.metadatamodified;
    object["modified"] = m.modified;
    object["parent"] = m.parent;
    object["pinned"] = m.pinned;
    object["synced"] = m.synced;
    object["type"] = m.type;
    object["version"] = m.version;
    object["visibleName"] = m.visibleName;
    try {
        // Escaping must follow the dump: a backslash put into a value beforehand would itself be
        // escaped. The replace handler turns invalid UTF-8 into U+FFFD instead of throwing.
        return escapeMarkup(object.dump(4, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception &e) {
        return Error::other(fmt::format("Could not encode the metadata: {}", e.what()));
    }
}

vesk::base::Result<Metadata> decodeMetadata(std::string_view text)
{
    auto parsed = vesk::base::parseJson(text);
    if (!parsed)
        return std::move(parsed).error();
    if (auto object = vesk::base::requireObject(*parsed, "the metadata"); !object)
        return object.error();
    Metadata m;
    return vesk::base::decoded(m, {vesk::base::readMember(*parsed, "deleted", m.deleted),
                                   vesk::base::readMember(*parsed, "parent", m.parent),
                                   vesk::base::readMember(*parsed, "type", m.type),
                                   vesk::base::readMember(*parsed, "visibleName", m.visibleName)});
}

std::string documentContent(int pageCount)
{
    // Doubled braces are fmt's form of a literal one; twelve pages end the text with
    // "pageCount":12}.
    return fmt::format(R"({{"coverPageNumber":0,"fileType":"pdf","orientation":"portrait","pageCount":{}}})",
                       pageCount);
}

std::string stamp()
{
    using namespace std::chrono;
    // The cast drops fractions, so two calls within one millisecond can return the same text.
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace newsleaf::library
