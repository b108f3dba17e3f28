/*
 * Decides which files may go out as attachments, reads them and works out their media types. A
 * JSON object is decoded into an Attachment, whose path is made absolute, cleaned, resolved
 * through links and compared with the permitted folders. Reading applies that test before it opens
 * a file, stops at the first fault and keeps one running total for the whole mail. The order of
 * the folders matters, since the first is the mail store and has a stricter rule.
 */
#include "veskmail/cmd/vesk-mail/attachments.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "veskmail/base/regular_file.h"
#include "veskmail/base/text.h"

namespace vesk::mail {

namespace fs = std::filesystem;

namespace {

// 20 * 1024 * 1024 bytes for the files of one mail together; exactly this much still passes.
constexpr std::size_t kMaxTotal = 20971520;
constexpr const char *kStockStore = "/home/root/.local/share/remarkable/xochitl";

// A file that doesn't exist has no canonical path and comes back as given, so attachable can still
// accept it and the read reports it as missing.
std::string resolved(const fs::path &path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? path.string() : real.string();
}

bool isDigits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Inside the store only message files and their saved parts, which lie
// in a mailbox folder of an account: <account>/<box>/<uid>.eml or
// <account>/<box>/<uid>.files/...
bool isMessageFile(const fs::path &relative) {
    std::vector<std::string> steps;
    for (const auto &step : relative)
        steps.push_back(step.string());
    if (steps.size() < 3)
        return false;
    const std::string &third = steps[2];
    // Three steps end at the message itself: for "12.eml" the length 6 exceeds the 4 of the
    // ending, and the remaining "12" must be digits. Longer paths need a third step such as
    // "1.files", whatever follows it.
    if (steps.size() == 3)
        return third.size() > 4 && third.ends_with(".eml") && isDigits(third.substr(0, third.size() - 4));
    return third.size() > 6 && third.ends_with(".files") && isDigits(third.substr(0, third.size() - 6));
}

}  // namespace

base::Result<Attachment> decodeAttachment(const base::Json &j) {
    if (!j.is_object())
        return base::Error::user("an attachment isn't an object");
    Attachment attachment;
    // A missing key leaves its field empty, while a present one that is no string, null included,
    // fails the whole attachment.
    for (auto [key, field] : {std::pair{"path", &attachment.path}, {"name", &attachment.name}, {"type", &attachment.type}}) {
        if (!j.contains(key))
            continue;
        if (!j[key].is_string())
            return base::Error::user(std::string("an attachment's \"") + key + "\" isn't a text");
        *field = j[key].get<std::string>();
    }
    return attachment;
}

std::vector<std::string> attachRoots(const store::Store &store) {
    const fs::path root = fs::path(store.root()).lexically_normal();
    const char *library = std::getenv("VESK_RM_LIBRARY");
    // attachable relies on the mail store being at index 0. An empty variable counts as unset.
    return {root.string(), (root.parent_path() / "Documents").string(),
            library && *library ? std::string(library) : std::string(kStockStore)};
}

std::optional<std::string> attachable(const store::Store &store, const std::string &path) {
    std::error_code error;
    // Cleaned as well, so a missing file's path keeps no parent steps that
    // would lead out of a permitted folder.
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error || path.empty())
        return std::nullopt;
    const std::string real = resolved(absolute);
    const auto roots = attachRoots(store);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // The root is resolved too, so that a root behind a link still compares equal. The closing
        // slash ends the match at a folder's edge: ".../Documents" itself and ".../Documents2/a"
        // both fail.
        const std::string prefix = resolved(fs::path(roots[i]).lexically_normal()) + "/";
        if (!real.starts_with(prefix))
            continue;
        // The store root holds the engine's secrets and tokens beside the mail.
        if (i == 0 && !isMessageFile(fs::path(real.substr(prefix.size()))))
            continue;
        // The resolved path is returned, so the caller reads the path that was compared and not
        // the link it came from.
        return real;
    }
    return std::nullopt;
}

std::string mediaTypeOf(const std::string &name) {
    static const std::map<std::string, std::string> types = {
        {".csv", "text/csv"},         {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".eml", "message/rfc822"},   {".epub", "application/epub+zip"},
        {".gif", "image/gif"},        {".htm", "text/html"},
        {".html", "text/html"},       {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},       {".json", "application/json"},
        {".md", "text/markdown"},     {".pdf", "application/pdf"},
        {".png", "image/png"},        {".svg", "image/svg+xml"},
        {".txt", "text/plain"},       {".webp", "image/webp"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".zip", "application/zip"},
    };
    const std::string last = fs::path(name).filename().string();
    const auto dot = last.rfind('.');
    if (dot == std::string::npos)
        return "";
    // The key keeps its dot and is lowered, so "Report.PDF" looks up ".pdf" and
    // "archive.tar.unknown" looks up ".unknown", which gives an empty type.
    auto it = types.find(base::toLower(last.substr(dot)));
    return it == types.end() ? "" : it->second;
}

base::Result<std::vector<mailout::File>> readAttachments(const store::Store &store,
                                                         const std::vector<Attachment> &attachments) {
    std::vector<mailout::File> files;
    std::size_t total = 0;
    for (const auto &attachment : attachments) {
        const auto path = attachable(store, attachment.path);
        if (!path)
            return base::Error::user(attachment.name + " can't be attached");
        auto data = base::readRegularFile(*path, kMaxTotal + 1);
        if (!data) {
            // Too big to read at all is too big to send.
            std::error_code error;
            if (fs::is_regular_file(*path, error) && fs::file_size(*path, error) > kMaxTotal)
                return base::Error::user("The attachments are too big to send (over 20 MB together).");
            return base::Error::user(attachment.name + " isn't on the tablet");
        }
        // Checked after each file, so two files of 12 MiB pass one by one but fail at the second,
        // with 25165824 bytes against 20971520.
        total += data->size();
        if (total > kMaxTotal)
            return base::Error::user("The attachments are too big to send (over 20 MB together).");
        files.push_back({attachment.name, attachment.type.empty() ? mediaTypeOf(attachment.name) : attachment.type,
                         std::move(*data)});
    }
    return files;
}

}  // namespace vesk::mail
