#pragma once
// The two records of the helper's protocol: the request read from standard
// input and the reply written as one JSON line, plus a remembered turn of the
// conversation. Failures travel as filled-in replies, never as exceptions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::ai {

// x values, y values and times of one pen stroke.
using Stroke = std::array<std::vector<double>, 3>;

struct Request {
    std::string key;
    std::string model;
    std::string base;
    std::string reasoning;
    bool web = false;  // never read from the request: ask sets it from the `web` file
    std::string image;
    std::string text;
    std::string today;
    std::string game;
    std::vector<Stroke> ink;
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::string lang;
};

struct Reply {
    std::optional<base::Json> event;
    std::optional<base::Json> result;
    bool ok = false;
    bool partial = false;
    std::string question;
    std::string answer;
    std::string model;
    std::string code;
    std::string error;
    std::vector<std::string> candidates;
};

struct Turn {
    std::string q;
    std::string a;
};

namespace codes {
inline constexpr const char *kNoKey = "nokey";
inline constexpr const char *kBadKey = "badkey";
inline constexpr const char *kQuota = "quota";
inline constexpr const char *kOffline = "offline";
inline constexpr const char *kUnreadable = "unreadable";
inline constexpr const char *kOther = "other";
}  // namespace codes

Reply failure(std::string code, std::string error);
Reply success();

// The request members of a decoded JSON value; a member of the wrong type
// is an error naming it.
base::Result<Request> decodeRequest(const base::Json &value);
// The line form of a reply: members in the record's order, the optional
// ones only when present.
base::Json encodeReply(const Reply &reply);

base::Result<std::vector<Turn>> decodeTurns(const base::Json &value);

}  // namespace vesk::ai
