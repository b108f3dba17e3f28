/*
 * Turns a numeric HTTP status into the number followed by its reason phrase, taken from a fixed
 * table, so that 404 gives "404 Not Found".
 */
#include <map>

#include "veskmail/http/status_line.h"

namespace vesk::http {

// libcurl hands over no reason phrase (HTTP/2 has none), so the standard
// ones are ours.
std::string statusLine(long status) {
    // Built on the first call, which the language makes safe across threads, and only read
    // afterwards, so later calls need no lock.
    static const std::map<long, const char *> kReasons = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {204, "No Content"}, {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
        {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Request Entity Too Large"}, {414, "Request URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"}, {418, "I'm a teapot"},
        {422, "Unprocessable Entity"}, {425, "Too Early"}, {426, "Upgrade Required"}, {429, "Too Many Requests"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"}, {511, "Network Authentication Required"},
    };
    // An unlisted status is no error: 299 gives just "299", without a trailing space. No range is
    // checked either, so 0 gives "0". The protocol version is not part of the result.
    const auto found = kReasons.find(status);
    std::string line = std::to_string(status);
    if (found != kReasons.end())
        line += std::string(" ") + found->second;
    return line;
}

}  // namespace vesk::http
