#pragma once
// The JSON writing rules every companion program shares on the wire and in
// its files: objects assembled from keys are written with their keys sorted,
// records keep the member order they were built in, the characters < > & are
// written as \u003c \u003e \u0026, and bytes that are not UTF-8 become U+FFFD.

#include <string>
#include <string_view>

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

// The object with its own members in key order (bytewise), for objects
// assembled from keys; nested values are left as they are.
Json sortedObject(Json object);

// Parses one JSON text; the error reads like "bad JSON: <what>".
Result<Json> parseJson(std::string_view text);

// Typed reading of one member of a decoded object: a missing or null member
// leaves the target as it is, a member of the wrong type is an error (thrown
// as nlohmann::json::type_error, which the decoding edge catches).
void readMember(const Json &object, const char *key, std::string &out);
void readMember(const Json &object, const char *key, bool &out);
void readMember(const Json &object, const char *key, int &out);
void readMember(const Json &object, const char *key, std::int64_t &out);
void readMember(const Json &object, const char *key, std::uint32_t &out);
void readMember(const Json &object, const char *key, std::vector<std::string> &out);

}  // namespace vesk::base
