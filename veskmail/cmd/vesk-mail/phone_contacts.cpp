/*
 * Serves a small web session in which a phone downloads the tablet's contacts and sends back a
 * contacts file of its own. The tablet's text comes in as the command's input and goes out as it
 * is, while the phone's text passes through noPhotos and cardCount before it is emitted as a step.
 * The vCard helpers work line by line on plain text and don't parse the properties. Each handler
 * reports to the shell through the request that started the session.
 */
#include "veskmail/cmd/vesk-mail/phone_contacts.h"

#include <ctime>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/phone_page_html.h"

namespace vesk::mail {

using base::Json;

namespace {

constexpr std::size_t kInputLimit = 16 * 1024 * 1024;
// Bounds the whole JSON body. The page stops at files of 25 MiB, which leaves some room for the
// escapes JSON adds, such as two bytes for each line end.
constexpr std::size_t kSendLimit = 30 * 1024 * 1024;

// Splits at LF and keeps empty pieces: "a\n" gives "a" and "", and an empty text gives one empty
// piece. Joining the pieces with LF therefore restores the text. The views point into text, which
// must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

// Changes ASCII letters only, so the bytes of UTF-8 characters stay intact whatever the locale.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool isPhotoLine(std::string_view line) {
    const std::string up = upper(line);
    if (up.rfind("PHOTO", 0) == 0)
        return true;
    // A group name stands before the property name, so ".PHOTO" counts only ahead of the first
    // colon: "item1.PHOTO;VALUE=uri:x" matches, "NOTE:see item.PHOTO" doesn't. Without a colon the
    // whole line is searched.
    const auto colon = up.find(':');
    return up.substr(0, colon).find(".PHOTO") != std::string::npos;
}

}  // namespace

int cardCount(std::string_view vcf) {
    int count = 0;
    for (auto line : lines(vcf)) {
        if (line.size() < 11 || !base::equalFoldAscii(line.substr(0, 11), "BEGIN:VCARD"))
            continue;
        // The rest must be blank, so "BEGIN:VCARDS" doesn't count, while the CR of a CR LF line
        // end does no harm.
        if (base::trimSpace(line.substr(11)).empty())
            ++count;
    }
    return count;
}

std::string noPhotos(std::string_view vcf) {
    std::string unified;
    unified.reserve(vcf.size());
    for (std::size_t i = 0; i < vcf.size(); ++i) {
        // Drops a CR only directly before LF; a lone CR is kept as text.
        if (vcf[i] == '\r' && i + 1 < vcf.size() && vcf[i + 1] == '\n')
            continue;
        unified += vcf[i];
    }
    std::string out;
    bool first = true;
    bool removing = false;
    for (auto line : lines(unified)) {
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continuation && removing)
            continue;
        // A continuation that gets here belongs to a kept line, so it is kept too and not tested
        // for PHOTO.
        removing = !continuation && isPhotoLine(line);
        if (removing)
            continue;
        // Uses a flag and not out.empty(), because the first kept line may itself be empty and
        // still needs its line end.
        if (!first)
            out += '\n';
        out.append(line);
        first = false;
    }
    return out;
}

std::string contactsFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string("Tablet contacts ") + date + ".vcf";
}

void runContactsPhone(Req &req, const PhoneTimes &times) {
    const auto address = tabletIP();
    if (!address)
        req.fail(base::Error::user("The tablet isn't on Wi-Fi. Connect it to the same Wi-Fi as your phone first."));
    std::string tablet = req.input();
    // Cut before counting, so the number shown belongs to the text that is offered.
    if (tablet.size() > kInputLimit)
        tablet.resize(kInputLimit);
    const int tabletCount = cardCount(tablet);

    // The handlers hold references to req and tablet. The server is declared after them and so is
    // destroyed first.
    PhoneServer server(req.ctx(), "/c/");
    server.page(contactsPage(), [&req] { req.emit(step("opened")); });
    server.operation("info", [&](const httplib::Request &, httplib::Response &res, const httplib::ContentReader *) {
        replyJson(res, Json::object({{"count", tabletCount}}));
    });
    server.operation("contacts.vcf",
                     [&](const httplib::Request &, httplib::Response &res, const httplib::ContentReader *) {
                         res.set_header("Content-Disposition", "attachment; filename=\"" + contactsFileName() + "\"");
                         // Keeps the browser from storing a copy of the contacts.
                         res.set_header("Cache-Control", "no-store");
                         res.set_content(tablet, "text/vcard; charset=utf-8");
                         req.emit(step("downloaded"));
                     });
    server.operation("send", [&](const httplib::Request &request, httplib::Response &res,
                                 const httplib::ContentReader *body) {
        const auto sent = readJsonBody(request, body, {"vcf"}, kSendLimit);
        std::string vcf;
        // A vcf that isn't a string is refused here, whereas a missing one leaves the text empty
        // and is refused below for having no cards.
        if (!sent || !base::readMember(*sent, "vcf", vcf))
            return replyError(res, "That file didn't arrive whole. Try again.");
        vcf = noPhotos(vcf);
        const int count = cardCount(vcf);
        // Checked before the step is emitted, so the shell is never handed a file without a card.
        if (count == 0)
            return replyError(res, "That isn't a contacts file (.vcf). Export your contacts to a file first.");
        req.emit(step("vcf", Json::object({{"vcf", vcf}, {"count", count}})));
        replyJson(res, Json::object({{"ok", true}, {"count", count}}));
    });
    runPhoneSession(req, server, *address, {.times = times});
}

void cmdContactsPhone(Req &req, const Args &) { runContactsPhone(req, PhoneTimes{}); }

}  // namespace vesk::mail
