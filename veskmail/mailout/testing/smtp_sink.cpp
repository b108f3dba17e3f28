/*
 * Runs the Python SMTP servers as a child process and reads back what they recorded. The
 * constructor makes a temporary folder, starts the script with it and waits until the script
 * prints its ports. From then on the two sides share only that folder: received and signIns read
 * its files afresh on each call, so they show the state at that moment.
 */
#include "veskmail/mailout/testing/smtp_sink.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "testing/test_support.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::mailout::testing {

namespace {

using namespace std::chrono_literals;

// Collects 6 bits per character and emits a byte whenever 8 are there. For "SGk=", S and G give 12
// bits, of which the top 8 are "H"; k brings the remaining 4 to 10, giving "i". Decoding stops at
// "=" or any other foreign character, and leftover bits are dropped.
std::string decodeBase64(const std::string &text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        const auto digit = digits.find(c);
        if (digit == std::string::npos)
            break;
        value = (value << 6 | unsigned(digit)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(value >> bits & 0xFF);
        }
    }
    return out;
}

}  // namespace

SmtpSink::SmtpSink() {
    char pattern[] = "/tmp/vesk-smtp-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no folder for the SMTP sink");
    folder_ = pattern;
    const auto &pki = net::testing::testPki();
    // Debian's interpreter: another python first on PATH lacks Debian's aiosmtpd.
    server_ = std::make_unique<vesk::testing::ChildProgram>(std::vector<std::string>{
        "/usr/bin/python3", vesk::testing::sourcePath("veskmail/mailout/testing/smtp_sink.py"), folder_,
        pki.serverCert, pki.serverKey, kUser, kPassword, kToken});
    std::string line;
    const bool ready = server_->waitFor(
        [&] {
            const auto &out = server_->out();
            const auto start = out.find("ports ");
            // Waits for the line break too, or a half-written line could be read as complete and a
            // port be cut short.
            if (start == std::string::npos || out.find('\n', start) == std::string::npos)
                return false;
            line = out.substr(start + 6, out.find('\n', start) - start - 6);
            return true;
        },
        30s);
    if (!ready)
        throw std::runtime_error("the SMTP sink did not start: " + server_->err());
    std::istringstream ports(line);
    // The order is fixed by the accessors: implicit TLS, STARTTLS, plain.
    ports >> ports_[0] >> ports_[1] >> ports_[2];
}

SmtpSink::~SmtpSink() {
    // Stopped first, so that the child can't write into the folder while it is being removed.
    server_->kill();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<Received> SmtpSink::received() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder_ + "/outbox"))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().string());
    // Directory order is unspecified; oldest first holds because the script's file names are
    // expected to sort by arrival.
    std::sort(names.begin(), names.end());
    std::vector<Received> out;
    for (const auto &name : names) {
        const auto record = nlohmann::json::parse(vesk::testing::readFile(name));
        out.push_back({record["server"], record["from"], record["mailOptions"], record["to"],
                       decodeBase64(record["data"].get<std::string>())});
    }
    return out;
}

std::vector<std::string> SmtpSink::signIns() const {
    const std::string path = folder_ + "/auth.log";
    // A log that doesn't exist counts as no attempts.
    if (!vesk::testing::fileExists(path))
        return {};
    std::vector<std::string> out;
    std::istringstream lines(vesk::testing::readFile(path));
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

}  // namespace vesk::mailout::testing
