/*
 * Sends one mail described by a JSON request. The request is decoded, the account checked and the
 * files read before any connection is made, so faults in those steps leave nothing sent. Then the
 * mail goes out over SMTP, and a copy is filed over IMAP if the server doesn't keep one itself.
 * Once the mail has left, a copy that can't be appended is only a note on a successful reply.
 */
#include <chrono>

#include "veskmail/base/json.h"
#include "veskmail/base/regular_file.h"
#include "veskmail/base/time.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-mail/attachments.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/deadline.h"
#include "veskmail/cmd/vesk-mail/imap_account.h"
#include "veskmail/cmd/vesk-mail/message_actions.h"
#include "veskmail/mailout/smtp.h"

namespace vesk::mail {

using base::Json;

namespace {

// The request as decoded, before any file is opened: png is the path of a picture, not its bytes,
// and attach holds entries that readAttachments() reads later.
struct SendRequest {
    std::string account, to, subject, body, inReplyTo, references, png;
    std::vector<Attachment> attach;
};

// Checks types only. A key that is missing or null leaves its field empty, while a value of
// another type is an error that names the key.
base::Result<SendRequest> decodeSendRequest(const std::string &input) {
    auto parsed = base::parseJson(input);
    if (!parsed)
        return parsed.error();
    const Json &j = *parsed;
    if (!j.is_object())
        return base::Error::user("the request isn't an object");
    SendRequest request;
    // Pairs each key with the field it fills, so one loop applies the same rules to all the texts.
    for (auto [key, field] : {std::pair{"account", &request.account}, {"to", &request.to}, {"subject", &request.subject},
                              {"body", &request.body}, {"inReplyTo", &request.inReplyTo},
                              {"references", &request.references}, {"png", &request.png}}) {
        if (!j.contains(key) || j[key].is_null())
            continue;
        if (!j[key].is_string())
            return base::Error::user(std::string("\"") + key + "\" isn't a text");
        *field = j[key].get<std::string>();
    }
    if (j.contains("attach") && !j["attach"].is_null()) {
        if (!j["attach"].is_array())
            return base::Error::user("\"attach\" isn't a list");
        // The first entry that can't be decoded refuses the whole request; none is skipped
        // quietly.
        for (const auto &entry : j["attach"]) {
            auto attachment = decodeAttachment(entry);
            if (!attachment)
                return attachment.error();
            request.attach.push_back(std::move(*attachment));
        }
    }
    return request;
}

// Files the copy the server does not keep itself; the note when that fails.
std::string fileSentCopy(Req &req, const base::Context &context, const store::Account &account,
                         const mailout::Mail &mail) {
    std::string note;
    (void)useConn(
        req, context,
        [&](imap::Conn &conn) -> base::Result<void> {
            std::string sent;
            // The first box marked "sent" is used, whatever its name is, since servers name that
            // folder differently.
            for (const auto &box : boxesOf(req.store(), account.id, conn))
                if (box.special == "sent") {
                    sent = box.name;
                    break;
                }
            // With no such box there is nowhere to file the copy, which counts as success and adds
            // no note.
            if (sent.empty())
                return {};
            // Built from the same mail object that was sent, and stamped with the time of filing.
            if (auto appended = conn.Append(sent, mailout::Build(mail, base::Time::now()), true); !appended) {
                note = "Sent, but a copy couldn't be saved in Sent.";
                return appended;
            }
            return {};
        },
        account);
    return note;
}

}  // namespace

void cmdSend(Req &req, const Args &) {
    auto request = decodeSendRequest(req.input());
    if (!request)
        req.fail(base::Error::user("bad request: " + request.error().message()));
    const store::Account account = req.account(request->account);
    // Tested before the sending server and the files, so a demo account gets its reply even with
    // no SMTP host and with paths that don't exist.
    if (account.demo) {
        req.emit(Json{{"ok", true}, {"note", "Demo account: nothing was really sent."}});
        return;
    }
    if (account.settings.smtpHost.empty())
        req.fail(base::Error::user(
            "This account's sending server isn't known, so mail can't be sent from it yet."));
    mailout::Mail mail;
    mail.from = account.email;
    mail.to = request->to;
    mail.subject = request->subject;
    mail.text = request->body;
    mail.inReplyTo = request->inReplyTo;
    mail.references = request->references;
    // An empty path means no picture. One that is given but can't be read ends the request rather
    // than sending the mail without it.
    if (!request->png.empty()) {
        auto png = base::readRegularFile(request->png, 20971520);
        if (!png)
            req.fail(base::Error::user("the handwritten reply couldn't be read: " + png.error().message()));
        mail.handwriting = std::move(*png);
    }
    // Attachments are read while the request can still fail cleanly; after SendVia() it would be
    // too late to refuse one.
    auto files = readAttachments(req.store(), request->attach);
    if (!files)
        req.fail(files.error());
    mail.files = std::move(*files);

    // One limit of 120 seconds covers the token lookup, the sending and the filing of the copy
    // together, so a slow send leaves less time for the copy.
    const Deadline deadline(req.ctx(), std::chrono::seconds(120));
    // The last member is true when the secret is an access token and false when it is a password.
    mailout::Credentials credentials{account.settings.user, "", false};
    if (account.settings.kind == "microsoft") {
        // Sending signs in with the same token as reading.
        auto login = imapAccount(deadline.context(), req.store(), account);
        if (!login)
            req.fail(login.error());
        credentials = {account.settings.user, login->token, true};
    } else {
        const auto secrets = req.store().secrets();
        if (auto it = secrets.find(account.id); it != secrets.end())
            credentials.secret = it->second;
    }
    const auto &settings = account.settings;
    // The point of no return: a failure here is still reported as an error, but after success the
    // reply must say ok, or a caller might send the mail twice.
    if (auto sent = mailout::SendVia(deadline.context(), {settings.smtpHost, settings.smtpPort, settings.smtpStartTLS},
                                     credentials, certs::Pool(), &mail);
        !sent)
        req.fail(sent.error());
    std::string note;
    // A server that saves sent mail itself would end up with two copies if one were filed here as
    // well.
    if (!settings.savesSent)
        note = fileSentCopy(req, deadline.context(), account, mail);
    req.emit(Json{{"ok", true}, {"note", note}});
}

}  // namespace vesk::mail
