/*
 * Lets a phone add a mail account to the tablet through a page served on the local network.
 * SetupPage answers the page's requests: it finds the mail servers, then either checks a password
 * or starts a Microsoft sign-in on a thread of its own. A password arrives XORed with one part of
 * a random pad that the phone got in its link, and each part serves one try. PhoneSession keeps
 * the pad, the parts used and the state for the status request under one mutex, and its finish and
 * renew share a once flag, so a session ends in one way. runPhoneSetup ties these together.
 */
#include "veskmail/cmd/vesk-mail/phone_setup.h"

#include <condition_variable>
#include <list>
#include <thread>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-mail/account_add.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/friendly.h"
#include "veskmail/cmd/vesk-mail/ms_signin.h"
#include "veskmail/cmd/vesk-mail/phone_page_html.h"
#include "veskmail/config/detect.h"
#include "veskmail/signed/base64.h"

namespace vesk::mail {

using base::Json;

namespace {

// The exact spellings handed to readSettings. A name missing here is dropped from the phone's
// settings without an error, so a new settings member must be added.
constexpr const char *kSettingsMembers[] = {"provider", "kind",     "imapHost",  "imapPort", "smtpHost",
                                            "smtpPort", "smtpStartTLS", "user", "appPassword", "help",
                                            "savesSent", "source",  "unsupported"};

Json settingsJson(const config::Settings &settings) {
    Json out = Json::object();
    config::appendSettings(out, settings);
    return out;
}

// The settings record of a body, its member names in any case.
bool readSettingsMember(const Json &body, std::optional<config::Settings> &out) {
    // No settings member is fine and leaves out empty; one that isn't an object, null included,
    // fails the request.
    const Json *given = base::findMember(body, "settings");
    if (!given)
        return true;
    if (!given->is_object())
        return false;
    Json canonical = Json::object();
    // Gives each known name the first member that matches it in any case and ignores later
    // matches, so one request can't set a value twice.
    for (const char *name : kSettingsMembers)
        for (auto it = given->begin(); it != given->end(); ++it)
            if (base::equalFoldAscii(it.key(), name) && !canonical.contains(name))
                canonical[name] = *it;
    // emplace fills out before the reading is known to work, so callers must go by the returned
    // value and not by whether out is set.
    return static_cast<bool>(config::readSettings(canonical, out.emplace()));
}

// Holds references to the request, session, server and options, so all four must outlive it and
// its threads.
class SetupPage {
public:
    SetupPage(Req &req, PhoneSession &session, const PhoneServer &server, const PhoneSetupOptions &options)
        : req_(req), session_(session), server_(server), options_(options) {}

    void detect(const httplib::Request &request, httplib::Response &res, const httplib::ContentReader *body) {
        const auto read = readJsonBody(request, body, {"email"});
        std::string email;
        // A missing email stays empty and fails the search for @, so it gets the same sentence as
        // a half-typed address.
        if (!read || !base::readMember(*read, "email", email) || email.find('@') == std::string::npos)
            return replyError(res, "Type your whole email address.");
        email = std::string(base::trimSpace(email));
        req_.emit(step("email", Json::object({{"email", email}})));
        // Derived from the server's context, so the search ends with the server or after 30
        // seconds, whichever comes first.
        const auto context = server_.context().withTimeout(30s);
        auto detected = options_.detect ? options_.detect(context, email) : config::Detect(context, email);
        if (!detected)
            return replyError(res, friendly(detected.error()));
        // Part tells the page which stretch of the pad to use for the password it sends next.
        replyJson(res, Json::object({{"ok", true},
                                     {"settings", settingsJson(*detected)},
                                     {"link", helpLink(detected->provider)},
                                     {"guessed", detected->source == "guess"},
                                     {"part", session_.nextPart()}}));
    }

    void add(const httplib::Request &request, httplib::Response &res, const httplib::ContentReader *body) {
        const auto read = readJsonBody(request, body, {"email", "name", "part", "secret", "settings"});
        std::string email, name, secret;
        // Starts at -1 so that a request without a part is refused instead of using up part 0.
        std::int64_t part = -1;
        std::optional<config::Settings> settings;
        if (!read || !base::firstError({base::readMember(*read, "email", email), base::readMember(*read, "name", name),
                                        base::readMember(*read, "part", part),
                                        base::readMember(*read, "secret", secret)}) ||
            !readSettingsMember(*read, settings))
            return replyError(res, "Bad request");
        const auto decoded = signedupdate::decodeStandard(secret);
        // The range is checked while part still has 64 bits. Narrowed first, 4294967296 would
        // become 0 and pass as a good part.
        const int index = part >= 0 && part < static_cast<std::int64_t>(kPadParts) ? static_cast<int>(part) : -1;
        // A secret that isn't base64 is claimed as part -1 and so refused. After Ok, decoded is
        // therefore known to hold a value.
        const auto claim = session_.claim(decoded ? index : -1, decoded ? decoded->size() : 0);
        if (claim == PhoneSession::Claim::Busy)
            return replyError(res, "Still checking the last try, one moment.");
        // A used or impossible part can't be tried again, so the phone is sent to the new code and
        // this session ends.
        if (claim == PhoneSession::Claim::Refused) {
            replyJson(res, Json::object({{"ok", false},
                                         {"error", "This code has been used up. Scan the new code on the tablet."},
                                         {"renew", true}}));
            return session_.renew(req_);
        }
        Added added;
        try {
            req_.emit(step("checking", Json::object({{"email", email}})));
            added = addPassword(server_.context().withTimeout(60s), req_.store(), email,
                                session_.password(index, *decoded), name, settings);
        } catch (...) {
            // Without this an exception would leave the session busy, and each later try would be
            // told to wait.
            session_.release();
            throw;
        }
        // The parts still unused are the tries left, because a failed try doesn't get its part
        // back.
        const int triesLeft = session_.release();
        if (added.error) {
            const std::string sentence = friendly(*added.error);
            if (server_.stopping())  // the session is over: the shell hears nothing more of it
                return replyError(res, sentence);
            req_.emit(step("problem", Json::object({{"error", sentence}})));
            replyJson(res, Json::object({{"ok", false},
                                         {"error", sentence},
                                         {"settings", settingsJson(added.settings)},
                                         {"triesLeft", triesLeft},
                                         {"part", session_.nextPart()}}));
            // With no part left the phone can't send another password, so the session gives way to
            // a new code.
            if (triesLeft == 0)
                session_.renew(req_);
            return;
        }
        // Set before the session ends, so a status request that still gets in reads done.
        session_.set("done", "");
        replyJson(res, Json::object({{"ok", true}, {"warning", added.warning}}));
        session_.finish(req_, step("done", Json::object({{"account", Json(added.account)}, {"warning", added.warning}})));
    }

    void microsoft(const httplib::Request &request, httplib::Response &res, const httplib::ContentReader *body) {
        const auto read = readJsonBody(request, body, {"email", "name"});
        std::string email, name;
        if (!read || !base::firstError({base::readMember(*read, "email", email), base::readMember(*read, "name", name)}))
            return replyError(res, "Bad request");
        // A repeated request gets the code already on show instead of starting a second sign-in
        // beside the first.
        if (const auto code = session_.waitingCode())
            return replyJson(res, Json::object({{"ok", true}, {"code", code->userCode}, {"url", code->url}}));

        // Shared, because this handler gives up after 30 seconds while the sign-in may run for 960
        // and still write its news.
        auto news = std::make_shared<News>();
        {
            // Requests can be handled on several threads at once, and each may add a task.
            std::lock_guard lock(tasksMu_);
            tasks_.emplace_back([this, news, email, name] { signIn(*news, email, name); });
        }
        std::unique_lock lock(news->mu);
        const auto until = base::Clock::now() + 30s;
        // Nothing signals changed when the server stops, so the wait wakes every 200 ms to look.
        while (!news->ready && !server_.stopping() && base::Clock::now() < until)
            news->changed.wait_for(lock, 200ms);
        // The sign-in goes on after this answer; if its code comes later, the next request finds
        // it through waitingCode.
        if (!news->ready)
            return replyError(res, "Microsoft didn't answer. Check the tablet's Wi-Fi and try again.");
        if (!news->error.empty())
            return replyError(res, news->error);
        replyJson(res, Json::object({{"ok", true}, {"code", news->code.userCode}, {"url", news->code.url}}));
    }

    // The sign-in tasks end with the server's context; the page waits for them.
    ~SetupPage() {
        // Destroying a thread that hasn't been joined would end the whole program.
        for (auto &task : tasks_)
            task.join();
    }

private:
    // The first news of a sign-in for the operation that started it.
    struct News {
        std::mutex mu;
        std::condition_variable changed;
        bool ready = false;
        msauth::Code code;
        std::string error;

        void give(const msauth::Code *issued, const std::string &sentence) {
            std::lock_guard lock(mu);
            // The first news wins. Once a code has been given, a later refusal changes nothing
            // here and reaches the page through the status request.
            if (ready)
                return;
            ready = true;
            if (issued)
                code = *issued;
            error = sentence;
            changed.notify_all();
        }
    };

    // Runs on a thread of its own: whatever goes wrong must end here.
    void signIn(News &news, const std::string &email, const std::string &name) {
        try {
            auto account = msSignin(server_.context().withTimeout(960s), req_.store(), email, name,
                                    [&](const msauth::Code &code) {
                                        // Stored before the news is given, so by the time the
                                        // phone has the code, a repeated request finds the same
                                        // one.
                                        session_.setCode(code);
                                        if (!server_.stopping())
                                            req_.emit(step("code", Json::object({{"code", code.userCode}, {"url", code.url}})));
                                        news.give(&code, "");
                                    });
            if (!account) {
                const std::string sentence = friendly(account.error());
                session_.set("error", sentence);
                if (!server_.stopping())
                    req_.emit(step("problem", Json::object({{"error", sentence}})));
                news.give(nullptr, sentence);
                return;
            }
            session_.set("done", "");
            session_.finish(req_, step("done", Json::object({{"account", Json(*account)}})));
        } catch (...) {
            // An exception leaving a thread's function would end the program. Both the state and
            // the news are set, so neither the page nor a waiting handler is left without an
            // outcome.
            session_.set("error", "The account couldn't be saved on the tablet.");
            news.give(nullptr, "save failed");
        }
    }

    Req &req_;
    PhoneSession &session_;
    const PhoneServer &server_;
    const PhoneSetupOptions &options_;
    std::mutex tasksMu_;
    std::list<std::thread> tasks_;
};

}  // namespace

std::string helpLink(const std::string &provider) {
    static const std::map<std::string, std::string, std::less<>> links = {
        {"Gmail", "https://myaccount.google.com/apppasswords"},
        {"Yahoo", "https://login.yahoo.com/account/security/app-passwords"},
        {"AOL", "https://login.aol.com/account/security/app-passwords"},
        {"iCloud", "https://account.apple.com/account/manage/section/security"},
        {"Fastmail", "https://app.fastmail.com/settings/security/apppasswords"},
        {"Yandex", "https://id.yandex.com/security/app-passwords"},
    };
    // The lookup is exact, so gmail in lower case finds nothing. An unknown provider gives an
    // empty link.
    const auto found = links.find(provider);
    return found == links.end() ? std::string() : found->second;
}

// State and message change under one lock, so status can't pair a new state with an old message.
void PhoneSession::set(const std::string &state, const std::string &message) {
    std::lock_guard lock(mu_);
    state_ = state;
    message_ = message;
}

void PhoneSession::setCode(const msauth::Code &code) {
    std::lock_guard lock(mu_);
    code_ = code;
    state_ = "microsoft";
    message_.clear();
}

std::optional<msauth::Code> PhoneSession::waitingCode() const {
    std::lock_guard lock(mu_);
    // set leaves code_ in place, so the state has to be checked too; otherwise a code from a
    // failed sign-in would be offered again.
    if (state_ == "microsoft" && code_)
        return code_;
    return std::nullopt;
}

Json PhoneSession::status() const {
    std::lock_guard lock(mu_);
    return Json::object({{"state", state_}, {"message", message_}});
}

// The lowest unused part: with part 0 used and part 1 free it gives 1. When all are used it gives
// kPadParts, which claim refuses.
int PhoneSession::nextPart() const {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < kPadParts; ++i)
        if (!used_[i])
            return static_cast<int>(i);
    return static_cast<int>(kPadParts);
}

PhoneSession::Claim PhoneSession::claim(int part, std::size_t secretSize) {
    std::lock_guard lock(mu_);
    // Checked before the part, because a refusal ends the session, and a second tap during a check
    // must not do that.
    if (busy_)
        return Claim::Busy;
    // A secret longer than kPadPart would run into the bytes of the next part, or past the end of
    // the pad.
    if (part < 0 || part >= static_cast<int>(kPadParts) || used_[part] || secretSize > kPadPart)
        return Claim::Refused;
    // Spent before the password is tried, and release doesn't undo it, so no stretch of the pad
    // covers two secrets.
    used_[part] = true;
    busy_ = true;
    return Claim::Ok;
}

int PhoneSession::release() {
    std::lock_guard lock(mu_);
    busy_ = false;
    return static_cast<int>(std::count(used_.begin(), used_.end(), false));
}

// XOR undoes itself: a secret byte 0x5A with pad byte 0x3B gives 0x61, the letter a. Part 1 starts
// at pad byte kPadPart. The part and size must have passed claim, as nothing is checked here.
std::string PhoneSession::password(int part, const std::string &secret) const {
    std::string out = secret;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ pad_[static_cast<std::size_t>(part) * kPadPart + i]);
    return out;
}

// Shares its flag with renew: whichever runs first ends the session, and the other then does
// nothing, so the tablet hears one ending.
void PhoneSession::finish(Req &req, const Json &done) {
    std::call_once(once_, [&] {
        req.emit(done);
        done_.close();
    });
}

void PhoneSession::renew(Req &req) {
    std::call_once(once_, [&] {
        req.emit(step("renew"));
        done_.close(1s);
    });
}

void runPhoneSetup(Req &req, const PhoneSetupOptions &options) {
    const auto address = tabletIP();
    // fail must not return, since the address is read further down without another check.
    if (!address)
        req.fail(base::Error::user("The tablet isn't on Wi-Fi. Connect it to the same Wi-Fi as your phone first."));
    // The order matters at the end: page is destroyed first and joins its sign-in threads, which
    // still use the session and the server.
    PhoneServer server(req.ctx(), "/s/");
    PhoneSession session(randomBytes(kPadPart * kPadParts));
    SetupPage page(req, session, server, options);
    using namespace std::placeholders;
    server.page(setupPage(), [&req] { req.emit(step("opened")); });
    server.operation("detect", std::bind(&SetupPage::detect, &page, _1, _2, _3));
    server.operation("add", std::bind(&SetupPage::add, &page, _1, _2, _3));
    server.operation("microsoft", std::bind(&SetupPage::microsoft, &page, _1, _2, _3));
    server.operation("status", [&](const httplib::Request &, httplib::Response &res, const httplib::ContentReader *) {
        replyJson(res, session.status());
    });
    // A browser doesn't send the part of a link after the # to the server, so the pad reaches the
    // phone in the link and stays out of its requests.
    runPhoneSession(req, server, *address,
                    {.times = options.times,
                     .fragment = "#" + signedupdate::encodeUrlRaw(session.pad()),
                     .withAddress = true,
                     .done = &session.done(),
                     .renew = [&] { session.renew(req); }});
}

// Empty options leave detect unset, so the real detection runs.
void cmdPhoneSetup(Req &req, const Args &) { runPhoneSetup(req, PhoneSetupOptions{}); }

}  // namespace vesk::mail
