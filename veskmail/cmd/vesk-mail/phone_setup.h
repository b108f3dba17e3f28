#pragma once
// phone-setup: a mail account added from a phone. The password crosses the
// Wi-Fi only combined with a one-time pad that reaches the phone in the QR
// code's fragment, which browsers never send.

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "veskmail/config/settings.h"
#include "veskmail/cmd/vesk-mail/phone_frame.h"
#include "veskmail/msauth/msauth.h"

namespace vesk::mail {

inline constexpr std::size_t kPadPart = 64;
inline constexpr std::size_t kPadParts = 3;

// The app-password page of a provider, or the empty text.
std::string helpLink(const std::string &provider);

// The state of one set-up session, shared by the page's operations.
class PhoneSession {
public:
    explicit PhoneSession(std::string pad) : pad_(std::move(pad)) {}

    const std::string &pad() const { return pad_; }
    void set(const std::string &state, const std::string &message);
    // {"state", "message"} as "/status" answers.
    base::Json status() const;
    // The first pad part not yet spent, or 3.
    int nextPart() const;

    enum class Claim { Ok, Busy, Refused };
    // Spends the part for one password try, unless a try runs or the part
    // is no good; the secret is the decoded one (too long refuses it).
    Claim claim(int part, std::size_t secretSize);
    // Ends the try claim() started; the tries left.
    int release();
    // Keeps the Microsoft code that was issued; the state becomes "microsoft".
    void setCode(const msauth::Code &code);
    // The code of a Microsoft sign-in that waits for the person, if one does.
    std::optional<msauth::Code> waitingCode() const;

    // secret combined with the pad part.
    std::string password(int part, const std::string &secret) const;

    // The first of these takes effect: success with its step, or the end
    // without success, which emits "renew" and ends the session a second later.
    void finish(Req &req, const base::Json &done);
    void renew(Req &req);
    SessionDone &done() { return done_; }

private:
    const std::string pad_;
    mutable std::mutex mu_;
    std::array<bool, kPadParts> used_{};
    std::string state_;
    std::string message_;
    bool busy_ = false;
    std::optional<msauth::Code> code_;
    SessionDone done_;
    std::once_flag once_;
};

using SettingsDetector = std::function<base::Result<config::Settings>(const base::Context &, const std::string &)>;

struct PhoneSetupOptions {
    PhoneTimes times;
    SettingsDetector detect;  // settings detection of the engine when empty
};

void runPhoneSetup(Req &req, const PhoneSetupOptions &options);

}  // namespace vesk::mail
