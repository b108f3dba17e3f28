/*
 * Talks to a printer over IPP: builds the requests, sends them with post and turns the replies
 * into JSON. printerInfo makes one exchange and hands the reply to printerDetails. printJob opens
 * the file, posts it with the job message, then asks for the job's state until the job ends or the
 * time window closes, writing state lines to the sink on the way. Attribute values are raw bytes,
 * so their size is checked before an integer is read from them. friendly rewords errors for the
 * person printing.
 */
#include "veskmail/cmd/vesk-print/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace vesk::print {
namespace {

using Json = base::Json;
// The highest reply status that printerInfo and printJob accept; anything above it counts as a
// refusal.
constexpr std::uint16_t lastSuccess = 0x03FF;

std::string hex4(std::uint16_t status) {
    // Room for "0x", four digits and the closing zero byte: 0x040A gives "0x040a".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", status);
    return text;
}

// Null when the printer did not send the attribute; an attribute that is there gives an array,
// even an empty one.
Json list(const response &reply, const std::string &name) {
    const auto *values = reply.values(name);
    if (!values)
        return nullptr;
    Json out = Json::array();
    for (const auto &v : *values)
        out.push_back(v);
    return out;
}

// A missing or wrongly sized value gives 0, the same as a real 0. In printJob a state of 0 matches
// no case, so polling goes on.
std::int32_t firstInteger(const response &reply, const std::string &name) {
    const auto *values = reply.values(name);
    if (!values || values->empty() || values->front().size() != 4)
        return 0;
    return readInteger(values->front());
}

// The whole text must be one number that fits 32 bits. out may be written even when the result is
// false ("12x" leaves 12), so use it only after true.
bool parseNumber(std::string_view text, std::int32_t &out) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "2-5" gives {2, 5}. "3", "-5" and "1-3,5" give nothing, and printJobMessage then sends no page
// range.
std::optional<std::pair<std::int32_t, std::int32_t>> pageRange(const std::string &pages) {
    auto dash = pages.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    std::int32_t first = 0, last = 0;
    if (!parseNumber(std::string_view(pages).substr(0, dash), first) ||
        !parseNumber(std::string_view(pages).substr(dash + 1), last))
        return std::nullopt;
    return std::pair{first, last};
}

// Returns a reference to the argument itself unless it is empty, so the argument must outlive the
// use of the result.
const std::string &orVellora(const std::string &text) {
    static const std::string vellora = "Vellora";
    return text.empty() ? vellora : text;
}

// A value that cannot be encoded is skipped and the sink's answer is ignored, so a closed sink
// does not stop a print job.
void say(base::LineSink &out, const Json &value) {
    if (auto line = base::encodeLine(value))
        out.writeLine(*line);
}

Json jobLine(std::int32_t job, const char *state) {
    return base::sortedObject(Json{{"job", job}, {"state", state}});
}

struct ReasonText {
    const char *keyword;
    const char *message;
};
// Keywords are compared as prefixes, because IPP printers may add a severity: "media-jam-error"
// matches "media-jam".
constexpr ReasonText reasonTexts[] = {
    {"media-empty", "Out of paper"},
    {"media-needed", "Out of paper"},
    {"media-jam", "Paper jam"},
    {"toner-empty", "Out of ink or toner"},
    {"marker-supply-empty", "Out of ink or toner"},
    {"door-open", "A cover is open"},
    {"cover-open", "A cover is open"},
    {"offline", "The printer is offline"},
};

}  // namespace

base::Result<printRequest> decodePrintRequest(const std::string &text) {
    auto parsed = base::parseJson(text);
    if (!parsed)
        return std::move(parsed).error();
    const Json &j = *parsed;
    if (auto object = base::requireObject(j, "the request"); !object)
        return std::move(object).error();
    printRequest r;
    return base::decoded(r, {base::readMember(j, "uri", r.uri), base::readMember(j, "file", r.file),
                             base::readMember(j, "format", r.format), base::readMember(j, "copies", r.copies),
                             base::readMember(j, "sides", r.sides), base::readMember(j, "color", r.color),
                             base::readMember(j, "media", r.media), base::readMember(j, "pages", r.pages),
                             base::readMember(j, "name", r.name), base::readMember(j, "user", r.user)});
}

std::string printerAttributesMessage(const std::string &uri) {
    auto w = request(op::getPrinterAttributes, uri);
    // IPP does not count media-col-database among "all", so it is named separately.
    w.attr(tag::keyword, "requested-attributes", {"all", "media-col-database"});
    w.byte(tag::end);
    return w.bytes();
}

std::string printJobMessage(const printRequest &r) {
    auto w = request(op::printJob, r.uri);
    w.attr(tag::name, "requesting-user-name", {orVellora(r.user)});
    w.attr(tag::name, "job-name", {orVellora(r.name)});
    w.attr(tag::mimeMediaType, "document-format", {r.format});
    // Starts the job group. The attributes before this tag describe the operation and those after
    // it the job, so moving one across the tag changes its group.
    w.byte(tag::jobGroup);
    // A count of 1 or less is not sent, which leaves the number to the printer.
    if (r.copies > 1)
        w.attr(tag::integer, "copies", {ippInteger(r.copies)});
    if (!r.sides.empty())
        w.attr(tag::keyword, "sides", {r.sides});
    w.attr(tag::keyword, "print-color-mode", {r.color ? "color" : "monochrome"});
    if (!r.media.empty())
        w.attr(tag::keyword, "media", {r.media});
    if (auto range = pageRange(r.pages))
        w.attr(tag::rangeOfInteger, "page-ranges", {ippRange(range->first, range->second)});
    w.byte(tag::end);
    return w.bytes();
}

std::string jobAttributesMessage(const std::string &uri, std::int32_t job, const std::string &user) {
    auto w = request(op::getJobAttributes, uri);
    w.attr(tag::integer, "job-id", {ippInteger(job)});
    w.attr(tag::name, "requesting-user-name", {orVellora(user)});
    // Asks for just the two attributes that printJob's polling reads.
    w.attr(tag::keyword, "requested-attributes", {"job-state", "job-state-reasons"});
    w.byte(tag::end);
    return w.bytes();
}

Json printerDetails(const std::string &address, const response &reply) {
    std::string model = reply.str("printer-make-and-model");
    std::string name = reply.str("printer-info");
    if (name.empty())
        name = reply.str("printer-name");
    if (name.empty())
        name = model;

    // Stays empty when the printer reports no state or one outside the three below.
    const char *state = "";
    if (const auto *v = reply.values("printer-state"); v && !v->empty() && v->front().size() == 4) {
        switch (readInteger(v->front())) {
        case 3: state = "idle"; break;
        case 4: state = "printing"; break;
        case 5: state = "stopped"; break;
        default: break;
        }
    }

    // The printer's own text stands unless a known reason replaces it. Each match overwrites the
    // one before, so "media-jam" followed by "door-open" gives "A cover is open".
    std::string message = reply.str("printer-state-message");
    if (const auto *reasons = reply.values("printer-state-reasons"))
        for (const auto &reason : *reasons)
            for (const auto &text : reasonTexts)
                if (reason.starts_with(text.keyword))
                    message = text.message;

    // Either source is enough: the flag, or "color" among the print modes.
    bool color = reply.boolean("color-supported");
    if (const auto *modes = reply.values("print-color-mode-supported"))
        for (const auto &mode : *modes)
            if (mode == "color")
                color = true;

    bool duplex = false;
    if (const auto *sides = reply.values("sides-supported"))
        for (const auto &side : *sides)
            duplex = duplex || side.starts_with("two-sided");

    std::int32_t maxCopies = 0;
    // An IPP range is two four-byte integers, lower bound first. Skipping four bytes reads the
    // upper one, so 1 to 99 gives 99; any other size leaves 0.
    if (const auto *v = reply.values("copies-supported"); v && !v->empty() && v->front().size() == 8)
        maxCopies = readInteger(std::string_view(v->front()).substr(4));

    // Becomes an array only at the first nine-byte value, the size of an IPP resolution, so the
    // result is null rather than an empty array when none is usable.
    Json resolutions = nullptr;
    if (const auto *v = reply.values("pwg-raster-document-resolution-supported"))
        for (const auto &value : *v)
            if (value.size() == 9) {
                if (resolutions.is_null())
                    resolutions = Json::array();
                resolutions.push_back(readInteger(value));
            }

    // A printer that does not send this attribute is taken to accept jobs.
    bool ready = reply.values("printer-is-accepting-jobs") ? reply.boolean("printer-is-accepting-jobs") : true;

    Json details;
    details["uri"] = address;
    details["name"] = name;
    details["model"] = model;
    details["state"] = state;
    details["message"] = message;
    details["formats"] = list(reply, "document-format-supported");
    details["color"] = color;
    details["duplex"] = duplex;
    details["media"] = list(reply, "media-supported");
    details["mediaDefault"] = reply.str("media-default");
    details["pageRanges"] = reply.boolean("page-ranges-supported");
    details["maxCopies"] = maxCopies;
    details["pwgTypes"] = list(reply, "pwg-raster-document-type-supported");
    details["pwgResolutions"] = resolutions;
    details["sheetBack"] = reply.str("pwg-raster-document-sheet-back");
    details["ready"] = ready;
    return details;
}

base::Result<Json> printerInfo(const std::string &address, const transportLimits &limits) {
    auto reply = post(address, printerAttributesMessage(address), nullptr, std::chrono::seconds(15), limits);
    if (!reply)
        return std::move(reply).error();
    if (reply->status > lastSuccess)
        return base::Error::other("the printer refused (status " + hex4(reply->status) + ")");
    return printerDetails(address, *reply);
}

base::Result<void> printJob(const printRequest &request, base::LineSink &out, const pollTiming &timing) {
    int fd = ::open(request.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return base::Error::other(std::strerror(errno));
    // Closes the file on each return below. The descriptor has to stay open while post sends the
    // document. On the fstat failure the error text is built before the destructor runs, so close
    // cannot change errno first.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return base::Error::other(std::strerror(errno));
    document doc{fd, static_cast<std::uint64_t>(st.st_size)};

    // Comes after the file checks, so a file that cannot be opened produces an error and no state
    // line.
    say(out, Json{{"state", "sending"}});
    auto reply = post(request.uri, printJobMessage(request), &doc, std::chrono::seconds(600), timing.limits);
    if (!reply)
        return std::move(reply).error();
    if (reply->status > lastSuccess) {
        if (reply->status == 0x040A)
            return base::Error::user("The printer can't print this kind of document.");
        if (reply->status == 0x0507)
            return base::Error::user("The printer is busy. Try again in a moment.");
        // Other refusals show the printer's own words, or the status number when it sent none, as
        // in "status 0x0400".
        std::string why = reply->str("status-message");
        return base::Error::user("The printer refused the job: " + (why.empty() ? "status " + hex4(reply->status) : why));
    }

    std::int32_t job = firstInteger(*reply, "job-id");
    say(out, jobLine(job, "printing"));
    // The steady clock keeps the window right when the system time is changed. The window is
    // tested only between rounds, so the last sleep and request can run past it.
    auto until = std::chrono::steady_clock::now() + timing.window;
    const std::string poll = jobAttributesMessage(request.uri, job, request.user);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(timing.interval);
        auto state = post(request.uri, poll, nullptr, std::chrono::seconds(15), timing.limits);
        // A failed poll does not mean a failed job, which the printer already accepted; the next
        // round asks again.
        if (!state)
            continue;
        switch (firstInteger(*state, "job-state")) {
        // A stopped job may resume, so this is reported but does not end the wait: break leaves
        // the switch, not the loop. A job that stays stopped gets a line at each poll.
        case 6: {
            std::string why;
            if (const auto *reasons = state->values("job-state-reasons"))
                for (const auto &reason : *reasons)
                    why += (why.empty() ? "" : ", ") + reason;
            Json line = jobLine(job, "stopped");
            line["why"] = why;
            say(out, line);
            break;
        }
        case 7:
            return base::Error::user("The job was cancelled at the printer.");
        case 8:
            return base::Error::user("The printer couldn't finish the job.");
        case 9:
            say(out, jobLine(job, "done"));
            return {};
        default:
            break;
        }
    }
    // The window closed without a final state. The job was accepted, so this counts as success,
    // but the line says "sent" rather than "done".
    say(out, jobLine(job, "sent"));
    return {};
}

std::string friendly(const base::Error &error) {
    if (error.is(base::ErrorKind::Timeout))
        return "The printer didn't answer. Check it's on and on the same Wi-Fi.";
    const std::string &text = error.message();
    // The search is case-sensitive and finds these words anywhere in the message. A text with none
    // of them is returned unchanged, which lets printJob's own sentences through.
    for (const char *unreachable : {"connection refused", "no route", "network is unreachable", "no such host"})
        if (text.find(unreachable) != std::string::npos)
            return "Can't reach the printer. Check it's on and on the same Wi-Fi.";
    return text;
}

}  // namespace vesk::print
