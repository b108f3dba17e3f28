/*
 * Builds the pieces of a Gemini request body: text and picture parts, contents and the system
 * instruction. It also reads text back out of such parts and turns a response schema into a
 * written instruction with an example. That example is made by walking the schema recursively, and
 * it lets a service be shown the wanted JSON in plain words.
 */
#include "veskmail/cmd/vesk-ai/body.h"

#include <nlohmann/json.hpp>

#include "veskmail/base/text.h"

namespace vesk::ai {
namespace {

using base::Json;

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being widened as negative numbers where char is
        // signed, which would spoil the other bits of n.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        encoded += kAlphabet[(n >> 18) & 63];
        encoded += kAlphabet[(n >> 12) & 63];
        encoded += kAlphabet[(n >> 6) & 63];
        encoded += kAlphabet[n & 63];
    }
    // One or two bytes may be left over. "M" becomes "TQ==" and "Ma" becomes "TWE=", so the length
    // stays a multiple of four.
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        const bool two = i + 1 < bytes.size();
        if (two)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        encoded += kAlphabet[(n >> 18) & 63];
        encoded += kAlphabet[(n >> 12) & 63];
        encoded += two ? kAlphabet[(n >> 6) & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

// A generic value, so object members come out in ascending key order.
nlohmann::json example(const nlohmann::json &schema) {
    std::string type;
    if (schema.is_object()) {
        if (const auto it = schema.find("type"); it != schema.end() && it->is_string())
            type = it->get<std::string>();
    }
    // Lets "object" and "OBJECT" match alike. The cast is needed because toupper is undefined for
    // negative values other than EOF.
    for (auto &c : type)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (type == "OBJECT") {
        nlohmann::json object = nlohmann::json::object();
        if (const auto it = schema.find("properties"); it != schema.end() && it->is_object()) {
            for (const auto &[name, property] : it->items())
                object[name] = example(property);
        }
        return object;
    }
    if (type == "ARRAY") {
        const auto it = schema.find("items");
        // Without "items" the element is made from a null schema and becomes "...". It is shown
        // twice so that the example reads as a list.
        const nlohmann::json item = example(it != schema.end() ? *it : nlohmann::json());
        return nlohmann::json::array({item, item});
    }
    if (type == "BOOLEAN")
        return true;
    if (type == "NUMBER" || type == "INTEGER")
        return 0;
    // Strings end here, and so does any schema whose type is absent or not known above.
    return "...";
}

}  // namespace

Json textPart(std::string text) { return Json{{"text", std::move(text)}}; }

Json inlinePart(const std::string &mimeType, std::string_view bytes) {
    return Json{{"inlineData", Json{{"mimeType", mimeType}, {"data", base64(bytes)}}}};
}

Json content(const char *role, Json parts) { return Json{{"role", role}, {"parts", std::move(parts)}}; }

Json systemInstruction(std::string prompt) { return Json{{"parts", Json::array({textPart(std::move(prompt))})}}; }

std::string partsText(const Json &parts) {
    std::string text;
    if (!parts.is_array())
        return text;
    for (const auto &part : parts) {
        if (!part.is_object())
            continue;
        // Parts without a string "text", such as pictures, are passed over, and the texts are
        // joined with nothing between them.
        if (const auto it = part.find("text"); it != part.end() && it->is_string())
            text += it->get_ref<const std::string &>();
    }
    return text;
}

// Goes through text in both directions because example works on nlohmann::json, whose sorted key
// order is then in the text that is read back.
Json schemaExample(const Json &schema) { return Json::parse(example(nlohmann::json::parse(schema.dump())).dump()); }

std::string jsonInstruction(std::string_view schema) {
    // With exceptions turned off, text that is not JSON gives a discarded value instead of
    // throwing.
    auto parsed = nlohmann::json::parse(schema, nullptr, false);
    if (parsed.is_discarded())
        parsed = nullptr;  // no schema: the example is a plain string
    // A schema of type object with one integer property "n" ends the instruction with {"n":0}. The
    // blank line at the start sets it off from the system text it is appended to.
    return "\n\nReply with only a JSON object like this one, with your own values (no code fences, no words before "
           "or after it):\n" +
           example(parsed).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vesk::ai
