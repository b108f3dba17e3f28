/*
 * Turns the service's JSON into a Reply and a refusal into a short text. parseReply sees neither
 * the HTTP status nor the endpoint, so codes, tokens and refusals share one struct, and the caller
 * tells them apart by the members that are filled.
 */
#include "veskmail/msauth/reply.h"

#include "veskmail/base/json.h"

namespace vesk::msauth {

std::string Failed::text() const {
    const auto lineBreak = desc.find_first_of("\r\n");
    // "no app\r\nTrace" is cut to "no app". A break at position 0 would leave nothing after the
    // code, so the whole description stays.
    if (lineBreak == 0 || lineBreak == std::string::npos)
        return code + ": " + desc;
    return code + ": " + desc.substr(0, lineBreak);
}

base::Result<Reply> parseReply(std::string_view body) {
    auto json = base::parseJson(body);
    if (!json)
        return std::move(json).error();
    // Valid JSON can also be an array or a number, which has no members to read.
    if (auto object = base::requireObject(*json, "the sign-in reply"); !object)
        return std::move(object).error();
    Reply reply;
    const base::Json &j = *json;
    return base::decoded(reply, {base::readMember(j, "device_code", reply.deviceCode),
                                 base::readMember(j, "user_code", reply.userCode),
                                 base::readMember(j, "verification_uri", reply.verificationUri),
                                 base::readMember(j, "expires_in", reply.expiresIn),
                                 base::readMember(j, "interval", reply.interval),
                                 base::readMember(j, "access_token", reply.accessToken),
                                 base::readMember(j, "refresh_token", reply.refreshToken),
                                 base::readMember(j, "error", reply.error),
                                 base::readMember(j, "error_description", reply.errorDescription)});
}

}  // namespace vesk::msauth
