/*
 * Reads single pieces out of an AI request body and leaves the body unchanged. generationSetting
 * is the shared lookup for the generation settings, and systemText uses it to find the response
 * schema. The returned pointers and references point into the body itself, so the body must
 * outlive them.
 */
#include "veskmail/cmd/vesk-ai/adapter_body.h"

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/body.h"

namespace vesk::ai {

using base::Json;

const Json *generationSetting(const Json &body, const char *name) {
    const auto *settings = base::findMember(body, "generationConfig");
    return settings ? base::findMember(*settings, name) : nullptr;
}

std::string systemText(const Json &body) {
    std::string text;
    if (const auto *system = base::findMember(body, "systemInstruction")) {
        if (const auto *parts = base::findMember(*system, "parts"))
            text = partsText(*parts);
    }
    // A schema given as a string is taken as it is, since dump would put it in quotes.
    if (const auto *schema = generationSetting(body, "responseSchema"))
        text += jsonInstruction(schema->is_string() ? schema->get<std::string>() : schema->dump());
    return text;
}

const Json &bodyContents(const Json &body) {
    // Static, so that the returned reference stays valid after the call.
    static const Json kNone = Json::array();
    const auto *contents = base::findMember(body, "contents");
    return contents && contents->is_array() ? *contents : kNone;
}

std::string stringMember(const Json &object, const char *name) {
    const auto *member = base::findMember(object, name);
    return member && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace vesk::ai
