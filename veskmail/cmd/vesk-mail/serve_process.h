#pragma once
// Runs `vesk-mail serve` with its input held open, for tests that must keep
// it open until the answers are in (at the end of its input the engine
// writes nothing more). The engine and whatever it started are stopped when
// the object goes away.

#include <chrono>
#include <string>
#include <vector>

#include "testing/child_program.h"
#include "testing/test_support.h"

namespace vesk::mail {

class ServeProcess {
public:
    explicit ServeProcess(const std::string &mailDir, std::vector<std::string> words = {"serve"})
        : engine_(withProgram(std::move(words)),
                  vesk::testing::ChildOptions{.env = {{"VESK_MAIL_DIR", mailDir}}, .holdInput = true}) {}

    void send(const std::string &text) { engine_.send(text); }
    void closeInput() { engine_.closeInput(); }
    // What the engine wrote once `doneLines` done lines arrived, or at the time limit.
    std::string readUntilDone(int doneLines, std::chrono::seconds limit) {
        engine_.waitFor([&] { return doneCount() >= doneLines; }, limit);
        return engine_.out();
    }
    // The exit status, or -1 when the engine was ended by a signal or did not end in time.
    int wait() { return engine_.waitForExit(std::chrono::seconds(60)).value_or(-1); }

private:
    static std::vector<std::string> withProgram(std::vector<std::string> words) {
        words.insert(words.begin(), vesk::testing::builtProgram("vesk-mail"));
        return words;
    }
    int doneCount() const {
        int count = 0;
        const std::string &out = engine_.out();
        for (auto at = out.find("{\"done\":"); at != std::string::npos; at = out.find("{\"done\":", at + 1))
            ++count;
        return count;
    }

    vesk::testing::ChildProgram engine_;
};

}  // namespace vesk::mail
