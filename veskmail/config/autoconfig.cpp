/*
 * Turns an autoconfig XML document into Settings for one address. fromXML collects the incoming
 * and outgoing servers in document order, then takes the first acceptable one of each, so that
 * order decides between equals. IMAP over SSL is required, and without it there is no result; an
 * outgoing server is optional. User name patterns in the document are filled in from the address.
 */
#include <pugixml.hpp>

#include <charconv>
#include <string>
#include <vector>

#include "veskmail/base/text.h"
#include "veskmail/config/detect.h"

namespace vesk::config::internal {

namespace {

struct Server {
    std::string type;
    std::string hostname;
    int port = 0;
    std::string socketType;
    std::string username;
};

std::string upper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

std::string asciiLower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// A port that is not an integer makes the whole document unusable.
bool readServer(const pugi::xml_node &node, Server &server) {
    server.type = node.attribute("type").value();
    server.hostname = node.child("hostname").text().get();
    server.socketType = node.child("socketType").text().get();
    server.username = node.child("username").text().get();
    if (const auto port = node.child("port"); port) {
        const std::string text(base::trimSpace(port.text().get()));
        // A missing or blank port leaves 0. Otherwise the whole text must parse: "993" passes,
        // while "993x" stops at the x and fails, as does a number too large for int.
        if (!text.empty()) {
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), server.port);
            if (error != std::errc() || end != text.data() + text.size())
                return false;
        }
    }
    return true;
}

// The search resumes after the inserted text, so a replacement that contains the placeholder is
// not expanded again. from must not be empty, or the loop would not end.
void replaceAll(std::string &text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

}  // namespace

// With local part ann and domain example.org, an empty pattern gives the full address,
// "%EMAILLOCALPART%" gives ann, and "%EMAILLOCALPART%.%EMAILDOMAIN%" gives ann.example.org.
std::string user(std::string_view pattern, std::string_view address) {
    const std::string_view trimmed = base::trimSpace(pattern);
    const auto at = address.find('@');
    const std::string local(address.substr(0, at));
    if (trimmed.empty() || trimmed == "%EMAILADDRESS%")
        return std::string(address);
    if (trimmed == "%EMAILLOCALPART%")
        return local;
    std::string out(pattern);
    replaceAll(out, "%EMAILADDRESS%", address);
    replaceAll(out, "%EMAILLOCALPART%", local);
    replaceAll(out, "%EMAILDOMAIN%", domainOf(address));
    return out;
}

std::optional<Settings> fromXML(std::string_view document, std::string_view address, std::string_view source) {
    pugi::xml_document xml;
    if (!xml.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    // pugixml returns null nodes for what is absent, and those have no children, so a document
    // without emailProvider runs through to the missing-IMAP return below.
    const pugi::xml_node provider = xml.document_element().child("emailProvider");
    std::vector<Server> incoming, outgoing;
    for (const auto &node : provider.children("incomingServer")) {
        // Servers of types that are never picked are read too, so a bad port in a POP3 entry also
        // rejects the document.
        if (!readServer(node, incoming.emplace_back()))
            return std::nullopt;
    }
    for (const auto &node : provider.children("outgoingServer")) {
        if (!readServer(node, outgoing.emplace_back()))
            return std::nullopt;
    }

    Settings s;
    s.provider = provider.child("displayName").text().get();
    if (s.provider.empty())
        s.provider = domainOf(address);
    s.kind = "password";
    s.source = std::string(source);
    bool haveImap = false;
    for (const auto &server : incoming) {
        if (base::equalFoldAscii(server.type, "imap") && base::equalFoldAscii(server.socketType, "SSL") &&
            !server.hostname.empty()) {
            s.imapHost = asciiLower(server.hostname);
            s.imapPort = server.port == 0 ? 993 : server.port;
            s.user = user(server.username, address);
            haveImap = true;
            break;
        }
    }
    if (!haveImap)
        return std::nullopt;
    // Outgoing servers may also use STARTTLS. If none fits, the SMTP fields keep their defaults
    // and the result still counts as found.
    for (const auto &server : outgoing) {
        const std::string socket = upper(server.socketType);
        if (base::equalFoldAscii(server.type, "smtp") && !server.hostname.empty() &&
            (socket == "SSL" || socket == "STARTTLS")) {
            s.smtpHost = asciiLower(server.hostname);
            s.smtpPort = server.port;
            s.smtpStartTLS = socket == "STARTTLS";
            break;
        }
    }
    return s;
}

}  // namespace vesk::config::internal
