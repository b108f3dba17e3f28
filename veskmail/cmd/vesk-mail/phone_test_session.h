#pragma once
// Runs a phone-page command as a served request on a thread of its own,
// for tests that play the phone: the steps it emits, its page's address, and
// its end by cancel or by itself.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/cmd/vesk-mail/req.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

// "http://host:port" and the path of a page address.
inline std::pair<std::string, std::string> splitUrl(const std::string &url) {
    const auto path = url.find('/', url.find("//") + 2);
    return {url.substr(0, path), url.substr(path)};
}

class PhoneTestSession {
public:
    PhoneTestSession(const store::Store &store, std::function<void(Req &)> command, std::string input = "")
        : input_(std::move(input)) {
        thread_ = std::thread([this, &store, command = std::move(command)] {
            Req req(context_, 1, [this] { return input_; }, true, sink_, store);
            try {
                command(req);
            } catch (const ReqFailed &) {
                failed_ = true;
            }
            sink_.writeLine("{\"done\":true}");
        });
    }
    ~PhoneTestSession() {
        context_.cancel();
        thread_.join();
    }

    // The data objects emitted so far.
    std::vector<base::Json> replies() const {
        std::vector<base::Json> out;
        for (const auto &line : sink_.lines()) {
            auto parsed = base::parseJson(line);
            if (parsed && parsed->contains("data"))
                out.push_back((*parsed)["data"]);
        }
        return out;
    }
    // The names of the steps emitted so far, in order.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const auto &reply : replies())
            if (reply.contains("step"))
                out.push_back(reply["step"].get<std::string>());
        return out;
    }
    // Waits for the count-th step of that name (1 for the first); null on time-out.
    base::Json waitForStep(const std::string &name, int count = 1,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        do {
            int seen = 0;
            for (const auto &reply : replies())
                if (reply.value("step", "") == name && ++seen == count)
                    return reply;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << "no step " << name << " #" << count;
        return nullptr;
    }
    // The page's address from "qr", without a fragment.
    std::string url() const {
        const auto qr = waitForStep("qr");
        if (qr.is_null())
            return "";
        const std::string url = qr["url"];
        return url.substr(0, url.find('#'));
    }
    // Waits until the command returned; false on time-out.
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return sink_.waitForDoneLines(1, limit);
    }
    bool failed() const { return failed_; }
    void cancel() { context_.cancel(); }

private:
    std::string input_;
    base::Context context_ = base::Context().withCancel();
    CapturingSink sink_;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace vesk::mail
