/*
 * Runs a private dovecot server as a child process and steers it through doveadm. The constructor
 * builds a temporary folder, writes the configuration and user file into it, starts the server and
 * returns only once its port accepts connections. Later doveadm calls find the instance through
 * the configuration in that folder, so the folder must outlive the process; the destructor
 * therefore stops the server before deleting it. To cut connections, the process ids are listed
 * first, then the kick is sent, and /proc is polled until those processes are gone. Failures on
 * the way are thrown as std::runtime_error with the details at hand.
 */
#include "veskmail/imap/testing/dovecot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include <sstream>

#include "veskmail/net/testkit/test_pki.h"

namespace vesk::imap::testing {
namespace {

using namespace std::chrono_literals;

// The "pid" column of doveadm's tab-separated output of who.
std::vector<pid_t> connectionPids(const std::string &table) {
    std::istringstream lines(table);
    std::string line;
    // The first line names the columns. The pid column is found by name, so its position may
    // differ.
    std::getline(lines, line);
    const auto columns = [](const std::string &row) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        return fields;
    };
    const auto header = columns(line);
    const auto at = std::find(header.begin(), header.end(), "pid");
    // A table without this header, even an empty one, is an error; an empty result would look to
    // kick() like a user without connections.
    if (at == header.end())
        throw std::runtime_error("doveadm who shows no pid column: " + table);
    const auto column = std::size_t(at - header.begin());
    std::vector<pid_t> pids;
    while (std::getline(lines, line)) {
        const auto fields = columns(line);
        // std::getline yields no cell after a final tab, so a row can have fewer fields than the
        // header. Such rows and blank pids are skipped.
        if (column < fields.size() && !fields[column].empty())
            pids.push_back(pid_t(std::stol(fields[column])));
    }
    return pids;
}

// Gone, or a zombie whose files are closed.
bool processEnded(pid_t pid) {
    const std::string text = vesk::testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The stat line reads like "42 (imap) Z 1": the state letter stands two characters after the
    // parenthesis that closes the program name. The search runs from the end because that name may
    // itself contain parentheses. Text without one counts as ended.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which asks the kernel to choose a free one; getsockname
    // then reads the choice back.
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    // The socket must be closed before the number is handed out, as dovecot binds the port itself.
    close(fd);
    return ntohs(address.sin_port);
}

// Probes with a bare TCP connection that is closed at once; no TLS or IMAP is spoken, so success
// means only that something listens there.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Run as root, dovecot drops to its packaged users; otherwise everything
// runs as the caller, without chroots.
std::string users(const std::string &owner) {
    if (geteuid() == 0) {
        return "";
    }
    // The doubled braces are fmt escapes and come out as single ones.
    return fmt::format("default_internal_user = {0}\ndefault_login_user = {0}\n"
                       "service anvil {{\n  chroot =\n}}\nservice imap-login {{\n  chroot =\n}}\n",
                       owner);
}

// Returns the text of dovecot.conf, but also writes oauth2.conf when an introspection URL is set,
// so the folder must exist before the call.
std::string config(const std::string &folder, int port, const DovecotOptions &options, const std::string &owner) {
    const auto &pki = net::testing::testPki();
    // The "<" before the certificate and key paths makes dovecot read the values from those files.
    // Port 0 switches the plain imap listener off, leaving imaps as the only way in.
    std::string text = fmt::format(R"(protocols = imap
listen = 127.0.0.1
base_dir = {0}/run
state_dir = {0}/state
log_path = {0}/dovecot.log
instance_name = vesk-test-{1}
ssl = required
ssl_cert = <{2}
ssl_key = <{3}
auth_mechanisms = plain login
auth_failure_delay = 0
disable_plaintext_auth = no
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {0}/users
}}
userdb {{
  driver = static
  args = uid={4} gid={4} home={0}/home/%u
}}
first_valid_uid = 1
mail_location = maildir:~/Maildir
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {1}
    ssl = yes
  }}
}}
namespace inbox {{
  inbox = yes
  separator = /
  mailbox Sent {{
    special_use = \Sent
    auto = subscribe
  }}
  mailbox Trash {{
    special_use = \Trash
    auto = subscribe
  }}
  mailbox Archive {{
    special_use = \Archive
    auto = subscribe
  }}
  mailbox Junk {{
    special_use = \Junk
    auto = subscribe
  }}
  mailbox Drafts {{
    special_use = \Drafts
    auto = subscribe
  }}
}}
)",
                                   folder, port, pki.serverCert, pki.serverKey, owner);
    text += users(owner);
    if (!options.introspectionUrl.empty()) {
        vesk::testing::writeFile(folder + "/oauth2.conf",
                                 fmt::format("introspection_mode = post\nintrospection_url = {}\n"
                                             "username_attribute = username\nactive_attribute = active\n"
                                             "active_value = true\ntls_ca_cert_file = {}\n",
                                             options.introspectionUrl, pki.rootFile));
        // Dovecot lets a later setting replace an earlier one, so this line must come after the
        // base text and has to repeat plain and login. The passdb block, in contrast, is added to
        // the password file's.
        text += fmt::format("auth_mechanisms = plain login xoauth2 oauthbearer\n"
                            "passdb {{\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n"
                            "  args = {}/oauth2.conf\n}}\n",
                            folder);
    }
    if (options.hideMoveAndUidplus) {
        // The setting replaces the whole advertised list, so the capabilities that clients should
        // still see are spelled out.
        text += "protocol imap {\n  imap_capability = IMAP4rev1 LITERAL+ SASL-IR ID ENABLE IDLE SPECIAL-USE\n}\n";
    }
    return text;
}

}  // namespace

Dovecot::Dovecot(DovecotOptions options) {
    // Short: dovecot's sockets live in the base folder, and socket paths
    // are limited to 108 bytes.
    char pattern[] = "/tmp/vesk-dovecot-XXXXXX";
    // mkdtemp writes the final name into the array in place, hence a writable buffer instead of a
    // string literal.
    if (!mkdtemp(pattern)) {
        throw std::runtime_error("no folder for dovecot");
    }
    folder_ = pattern;
    // mkdtemp creates the folder with mode 0700, which would shut out other users.
    chmod(folder_.c_str(), 0755);  // the mail user must reach its home
    // The same name goes into the userdb as the uid and gid of the mail user, so it must match the
    // owner given to the home folder below.
    const std::string owner = geteuid() == 0 ? "dovecot" : getpwuid(geteuid())->pw_name;
    std::filesystem::create_directories(folder_ + "/home");
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::create_directories(folder_ + "/state");
    if (const passwd *user = getpwnam(owner.c_str())) {
        // Mail homes are created beneath this folder by the mail user, who could not write there
        // if it still belonged to root.
        chown((folder_ + "/home").c_str(), user->pw_uid, user->pw_gid);
    }
    port_ = options.port ? options.port : freeLoopbackPort();
    vesk::testing::writeFile(folder_ + "/dovecot.conf", config(folder_, port_, options, owner));
    vesk::testing::writeFile(folder_ + "/users", std::string(kUser) + ":{PLAIN}" + kPassword + "\n");
    // With -F dovecot stays in the foreground, so the child held here is the master itself and
    // signals and exit checks reach it.
    master_ = std::make_unique<vesk::testing::ChildProgram>(
        std::vector<std::string>{"dovecot", "-F", "-c", folder_ + "/dovecot.conf"});
    // Up to 1000 rounds of 10 ms give the server about ten seconds. The wait for an exit doubles
    // as the pause between probes, so an early death is reported at once with its error output and
    // log.
    for (int i = 0; i < 1000 && !accepts(port_); ++i) {
        if (master_->waitForExit(10ms)) {
            throw std::runtime_error("dovecot did not start: " + master_->err() +
                                     vesk::testing::readFile(folder_ + "/dovecot.log"));
        }
    }
    // The loop also ends when its rounds run out, so the port is probed once more to tell the two
    // cases apart.
    if (!accepts(port_)) {
        throw std::runtime_error("dovecot does not listen on port " + std::to_string(port_));
    }
}

Dovecot::~Dovecot() {
    // SIGTERM lets the master shut its own children down; the hard kill comes only after ten
    // seconds.
    master_->signal(SIGTERM);
    if (!master_->waitForExit(10s)) {
        master_->kill();
    }
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

std::string Dovecot::doveadm(const std::vector<std::string> &args, const std::string &input) {
    // The configuration option comes before the caller's arguments, so that doveadm talks to this
    // instance and not to the system's default one.
    std::vector<std::string> argv = {"doveadm", "-c", folder_ + "/dovecot.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    vesk::testing::ProcessOptions options;
    options.input = input;
    options.timeout = 30s;
    const auto result = vesk::testing::runProcess(argv, options);
    if (result.exitCode != 0) {
        throw std::runtime_error("doveadm failed: " + result.err);
    }
    return result.out;
}

void Dovecot::save(const std::string &mailbox, const std::string &message) {
    doveadm({"save", "-u", kUser, "-m", mailbox}, message);
}

void Dovecot::kick() {
    // The kick only signals the user's imap processes: until they have
    // ended, a command on a kicked connection may still be answered.
    const auto pids = connectionPids(doveadm({"-f", "tab", "who", "-1", kUser}));
    // Without a connection the kick would do nothing, and a test relying on it would go on with a
    // wrong premise.
    if (pids.empty()) {
        throw std::runtime_error("the user has no connection to kick");
    }
    doveadm({"kick", kUser});
    for (const pid_t pid : pids) {
        // Each process gets up to 3000 waits of 10 ms, about 30 seconds, counted separately for
        // each pid.
        for (int i = 0; i < 3000 && !processEnded(pid); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (!processEnded(pid)) {
            throw std::runtime_error("a kicked imap process did not end: " + std::to_string(pid));
        }
    }
}

std::string message(const std::string &subject, const std::string &body, const std::string &from) {
    // The Message-ID is a hash of the subject, so two messages with the same subject share one in
    // a test run. The body's own line ends are passed through, with one CR LF added after it.
    return "From: " + from + "\r\nTo: ann@example.test\r\nSubject: " + subject +
           "\r\nDate: Fri, 18 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(subject)) +
           "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

}  // namespace vesk::imap::testing
