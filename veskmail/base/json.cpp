/*
 * Encoding first searches the value for floats JSON has no text for, then dumps it and escapes
 * markup in the finished text. Reading goes through findMember, which treats a missing and a null
 * member alike, so a typed readMember only has to tell an absent member from one of the wrong
 * type. Failures travel as Error values, and parseJson turns the library's exceptions into them.
 */
#include "veskmail/base/json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace vesk::base {

namespace {

// A value JSON has no text for; the message names it the way the wire's
// readers expect an encoder to.
std::optional<std::string> unsupported(const Json &value) {
    switch (value.type()) {
    case Json::value_t::number_float: {
        double d = value.get<double>();
        if (std::isnan(d))
            return "json: unsupported value: NaN";
        if (std::isinf(d))
            return d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
        return std::nullopt;
    }
    case Json::value_t::array:
    case Json::value_t::object:
        // Iterating an object gives its values, so one loop serves both kinds. The first bad value
        // met depth first decides the message.
        for (const auto &element : value) {
            if (auto why = unsupported(element))
                return why;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}


Result<std::string> encode(const Json &value, int indent) {
    // This has to come before the dump, which would write NaN and the infinities as null without
    // complaint.
    if (auto why = unsupported(value))
        return Error::other(*why);
    // The replace handler keeps dump from throwing on bad UTF-8, as the default strict handler
    // would.
    return escapeMarkup(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

// Names the JSON type found, not the value: a port of "993" gives: member "port" must be a whole
// number, not string.
Error wrongType(const char *key, const char *want, const Json &got) {
    return Error::other(fmt::format("member \"{}\" must be {}, not {}", key, want, got.type_name()));
}

// Takes integers only; a float is refused even when it is whole, such as 7.0. The target is
// assigned after the range check, so a refused value leaves it alone.
template <typename T>
Result<void> readInteger(const Json &object, const char *key, T &out, const char *want) {
    const Json *v = findMember(object, key);
    if (!v)
        return {};
    // is_number_integer is true for unsigned values too, so this test comes first. Read as int64,
    // 18446744073709551615 would turn into -1.
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return wrongType(key, want, *v);
        out = static_cast<T>(n);
    } else if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        // Without the n > 0 guard, -5 cast to unsigned would look huge and be refused for a signed
        // T as well.
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return wrongType(key, want, *v);
        out = static_cast<T>(n);
    } else {
        return wrongType(key, want, *v);
    }
    return {};
}

}  // namespace

// < > & can only occur inside strings of the encoded text, so replacing the
// bytes there is the same as escaping them in every string.
std::string escapeMarkup(std::string text) {
    std::size_t extra = 0;
    // An escape takes six bytes in place of one, hence five extra: a<b grows from 3 bytes to 8.
    for (char c : text)
        if (c == '<' || c == '>' || c == '&')
            extra += 5;
    if (extra == 0)
        return text;
    std::string out;
    out.reserve(text.size() + extra);
    for (char c : text) {
        switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
        }
    }
    return out;
}

const Json *findMember(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into object, so it is good only while object lives and is not changed.
    return &*it;
}

Result<std::string> encodeLine(const Json &value) { return encode(value, -1); }

Result<std::string> encodeIndented(const Json &value) { return encode(value, 2); }

Json sortedObject(Json object) {
    if (!object.is_object())
        return object;
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(object.size());
    // The parameter is this function's own object, so its values can be moved out; the keys are
    // copied.
    for (auto &[key, value] : object.items())
        members.emplace_back(key, std::move(value));
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Json keeps insertion order, so inserting the members in sorted order is what fixes the order
    // of the output.
    Json sorted = Json::object();
    for (auto &[key, value] : members)
        sorted[key] = std::move(value);
    return sorted;
}

Result<Json> parseJson(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception &e) {
        return Error::other(std::string("bad JSON: ") + e.what());
    }
}

Result<void> readMember(const Json &object, const char *key, std::string &out) {
    if (const Json *v = findMember(object, key)) {
        if (!v->is_string())
            return wrongType(key, "a text", *v);
        out = v->get<std::string>();
    }
    return {};
}

Result<void> readMember(const Json &object, const char *key, bool &out) {
    if (const Json *v = findMember(object, key)) {
        if (!v->is_boolean())
            return wrongType(key, "true or false", *v);
        out = v->get<bool>();
    }
    return {};
}

Result<void> readMember(const Json &object, const char *key, int &out) {
    return readInteger(object, key, out, "a whole number");
}

Result<void> readMember(const Json &object, const char *key, std::int64_t &out) {
    return readInteger(object, key, out, "a whole number");
}

// The message spells out the range because 4294967296 is a whole number too, yet does not fit.
Result<void> readMember(const Json &object, const char *key, std::uint32_t &out) {
    return readInteger(object, key, out, "a whole number from 0 to 4294967295");
}

Result<void> readMember(const Json &object, const char *key, std::vector<std::string> &out) {
    const Json *v = findMember(object, key);
    if (!v)
        return {};
    if (!v->is_array())
        return wrongType(key, "a list of texts", *v);
    // Collected apart and moved over at the end, so that a bad element halfway leaves out as it
    // was.
    std::vector<std::string> texts;
    for (const auto &element : *v) {
        if (!element.is_string())
            return wrongType(key, "a list of texts", *v);
        texts.push_back(element.get<std::string>());
    }
    out = std::move(texts);
    return {};
}

// A braced list is evaluated left to right, so the order in which a decoder writes its reads
// decides which failure is reported.
Result<void> firstError(std::initializer_list<Result<void>> reads) {
    for (const auto &read : reads)
        if (!read)
            return read;
    return {};
}

Result<void> requireObject(const Json &value, const char *what) {
    if (!value.is_object())
        return Error::other(fmt::format("{} must be an object, not {}", what, value.type_name()));
    return {};
}

}  // namespace vesk::base
