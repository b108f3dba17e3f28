#pragma once
// The SMTP sink for tests: aiosmtpd servers on loopback ports, run by
// Debian's own python3 from a fresh temporary folder and stopped with it.

#include <memory>
#include <string>
#include <vector>

#include "testing/child_program.h"

namespace vesk::mailout::testing {

struct Received {
    std::string server;  // "implicit", "starttls" or "plain"
    std::string from;
    std::vector<std::string> mailOptions;
    std::vector<std::string> to;
    std::string data;  // the DATA bytes as they came, dot-stuffing undone
};

class SmtpSink {
public:
    static constexpr const char *kUser = "ann@example.test";
    static constexpr const char *kPassword = "secret";
    static constexpr const char *kToken = "token-1234";

    SmtpSink();
    ~SmtpSink();
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    int implicitTlsPort() const { return ports_[0]; }
    int startTlsPort() const { return ports_[1]; }
    int plainPort() const { return ports_[2]; }

    // The messages delivered so far, oldest first.
    std::vector<Received> received() const;
    // Each sign-in attempt as "<server> <mechanism> <user>".
    std::vector<std::string> signIns() const;

private:
    std::string folder_;
    int ports_[3] = {0, 0, 0};
    std::unique_ptr<vesk::testing::ChildProgram> server_;
};

}  // namespace vesk::mailout::testing
