#pragma once
// An isolated dovecot for tests: its own configuration, base, state and
// mail folders in a fresh temporary folder, implicit TLS with the test
// certificate on a free loopback port, the special-use folders, and one
// passwd-file user. Started by the constructor, stopped by its PID in the
// destructor; the system's own dovecot is never touched.

#include <memory>
#include <string>
#include <vector>

#include "testing/child_program.h"
#include "testing/test_support.h"

namespace vesk::imap::testing {

struct DovecotOptions {
    // CAPABILITY without MOVE and UIDPLUS, so clients take the COPY,
    // STORE and EXPUNGE paths.
    bool hideMoveAndUidplus = false;
    // Not empty: XOAUTH2 and OAUTHBEARER sign-ins too, their access tokens
    // checked by POSTing them to this token introspection URL (any user
    // whose token it calls active signs in), HTTPS trusted through the test root.
    std::string introspectionUrl;
    // The imaps port; 0: a free one. A fixed one needs a network of the
    // test's own (a sandboxed test).
    int port = 0;
};

class Dovecot {
public:
    static constexpr const char *kUser = "ann@example.test";
    static constexpr const char *kPassword = "secret";

    explicit Dovecot(DovecotOptions options = {});
    ~Dovecot();
    Dovecot(const Dovecot &) = delete;
    Dovecot &operator=(const Dovecot &) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // doveadm with this instance's configuration; aborts the test run when it fails.
    std::string doveadm(const std::vector<std::string> &args, const std::string &input = "");
    // Stores a message in a mailbox of the user (UIDs 1, 2, ... in order).
    void save(const std::string &mailbox, const std::string &message);
    // Closes every connection of the user on the server's side and returns
    // once the processes that served them have ended.
    void kick();

private:
    std::string folder_;
    int port_ = 0;
    std::unique_ptr<vesk::testing::ChildProgram> master_;
};

// A small message with that subject and body, CR LF line ends.
std::string message(const std::string &subject, const std::string &body, const std::string &from = "bob@example.test");

}  // namespace vesk::imap::testing
