#pragma once
// The JSON writing rules every companion program shares on the wire and in
// its files: objects assembled from keys are written with their keys sorted,
// records keep the member order they were built in, the characters < > & are
// written as \u003c \u003e \u0026, and bytes that are not UTF-8 become U+FFFD.
// Reading is typed, member by member, with errors as values.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "veskmail/base/result.h"

namespace vesk::base {

// Keeps members in insertion order, so records come out as declared.
using Json = nlohmann::ordered_json;

// One compact line (without the line feed). Fails only on values JSON
// cannot hold (NaN, infinities).
Result<std::string> encodeLine(const Json &value);
// The file form: indented by two spaces, no final line feed.
Result<std::string> encodeIndented(const Json &value);
// Encoded JSON with < > & written as \u escapes, as the encoders above do.
std::string escapeMarkup(std::string text);

// The object with its own members in key order (bytewise), for objects
// assembled from keys; nested values are left as they are.
Json sortedObject(Json object);

// Parses one JSON text; the error reads like "bad JSON: <what>".
Result<Json> parseJson(std::string_view text);

// The member of that name, or null when it is missing or null (or the value
// is no object).
const Json *findMember(const Json &object, const char *key);

// Typed reading of one member of a decoded object: a missing or null member
// leaves the target as it is; a member of the wrong type is an error that
// names the member, and leaves the target as it is too.
Result<void> readMember(const Json &object, const char *key, std::string &out);
Result<void> readMember(const Json &object, const char *key, bool &out);
Result<void> readMember(const Json &object, const char *key, int &out);
Result<void> readMember(const Json &object, const char *key, std::int64_t &out);
Result<void> readMember(const Json &object, const char *key, std::uint32_t &out);
Result<void> readMember(const Json &object, const char *key, std::vector<std::string> &out);

// The first failure of a decoder's member reads (all of them run), or success.
Result<void> firstError(std::initializer_list<Result<void>> reads);

// The record the reads filled, or their first failure:
//   Box box;
//   return decoded(box, {readMember(j, "Name", box.name), ...});
template <typename T>
Result<T> decoded(T &record, std::initializer_list<Result<void>> reads) {
    if (auto read = firstError(reads); !read)
        return std::move(read).error();
    return std::move(record);
}

// An error unless the value is an object; what names it ("an account").
Result<void> requireObject(const Json &value, const char *what);

// Every element of a list through decode; one that does not decode fails
// the whole list.
template <typename T>
Result<std::vector<T>> decodeList(const Json &list, Result<T> (*decode)(const Json &)) {
    if (!list.is_array())
        return Error::other(std::string("must be a list, not ") + list.type_name());
    std::vector<T> decoded;
    decoded.reserve(list.size());
    for (const auto &element : list) {
        auto one = decode(element);
        if (!one)
            return std::move(one).error();
        decoded.push_back(std::move(one).value());
    }
    return decoded;
}

// A member that is such a list; missing or null leaves the target as it is.
template <typename T>
Result<void> readMember(const Json &object, const char *key, std::vector<T> &out,
                        Result<T> (*decode)(const Json &)) {
    const Json *list = findMember(object, key);
    if (!list)
        return {};
    auto decoded = decodeList(*list, decode);
    if (!decoded)
        return decoded.error().wrap(std::string("member \"") + key + "\"");
    out = std::move(decoded).value();
    return {};
}

}  // namespace vesk::base
