// The updater thread's course: attempts, pauses, restart tests, restart.
#include "shell/updater/updater_loop.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace std::chrono_literals;
using updater::AttemptResult;
using updater::WindowState;

// Hooks that play a script and write down every call in order.
struct Script {
    // Results are handed out front to back; asking for one more than scripted ends the run.
    std::deque<AttemptResult> attempts;
    // Once these run out, the answer is false, so a test lists only the rounds that matter to it.
    std::deque<bool> recording, busy;
    // An exhausted list answers hidden, which does not hold back a restart.
    std::deque<WindowState> windows;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    // Fifty sleeps return normally; the 51st is still written to calls and then throws.
    int sleeps_left = 50;  // ends a loop that would run for ever

    // Not derived from std::exception, so a handler for that type cannot swallow it on the way out
    // to run().
    struct Stop {};

    // The hooks capture this, so the Script must outlive them and stay where it is.
    updater::LoopHooks hooks() {
        updater::LoopHooks h;
        h.attempt = [this] {
            // Written down before the check for an empty script, which is why the expected lists
            // end with an attempt that never got a result.
            calls.push_back("attempt");
            if (attempts.empty()) throw Stop{};
            auto r = attempts.front();
            attempts.pop_front();
            return r;
        };
        h.log = [this](const std::string& line) { log.push_back(line); };
        h.sleep = [this](std::chrono::seconds s) {
            calls.push_back("sleep " + std::to_string(s.count()));
            if (--sleeps_left < 0) throw Stop{};
        };
        h.recording = [this] { return take("recording", recording); };
        h.workspace_busy = [this] { return take("busy", busy); };
        h.main_window = [this] {
            calls.push_back("window");
            auto w = windows.empty() ? WindowState::hidden : windows.front();
            if (!windows.empty()) windows.pop_front();
            return w;
        };
        // Returns like any other call, so a loop that carried on after the restart would leave
        // further entries in calls.
        h.restart = [this] { calls.push_back("restart"); };
        return h;
    }

    // Records the question even when no answer is scripted, so the order of the checks can be
    // compared as well as their outcome.
    bool take(const char* name, std::deque<bool>& values) {
        calls.push_back(name);
        bool v = !values.empty() && values.front();
        if (!values.empty()) values.pop_front();
        return v;
    }

    void run() {
        try {
            // Six hours between update checks, one minute between restart tests; the two show up
            // as "sleep 21600" and "sleep 60".
            updater::run_updater_loop(hooks(), 21600s, 60s);
        } catch (Stop) {
        }
    }
};

// The first value is false for a failed attempt, the second true once something was installed, and
// the third carries the error text.
const AttemptResult NOTHING{true, false, {}};
const AttemptResult INSTALLED{true, true, {}};
AttemptResult failed(const std::string& e) {
    return {false, false, e};
}

using Calls = std::vector<std::string>;

// The uneventful attempt between the two failures adds no log line but is followed by the same
// pause.
TEST(UpdaterLoop, FailuresLogOneLineEachAndWaitTheCheckInterval) {
    Script s;
    s.attempts = {failed("feed unreachable"), NOTHING, failed("bad signature")};
    s.run();
    EXPECT_EQ(s.log, (std::vector<std::string>{"update check failed: feed unreachable\n",
                                               "update check failed: bad signature\n"}));
    EXPECT_EQ(s.calls, (Calls{"attempt", "sleep 21600", "attempt", "sleep 21600", "attempt",
                              "sleep 21600", "attempt"}));
}

// Nothing is scripted beyond the attempt, so the defaults apply: not recording, not busy, window
// hidden.
TEST(UpdaterLoop, AnInstallAtAHarmlessMomentRestartsAtOnce) {
    Script s;
    s.attempts = {INSTALLED};
    s.run();
    EXPECT_EQ(s.calls, (Calls{"attempt", "recording", "busy", "window", "restart"}));
    EXPECT_TRUE(s.log.empty());
}

// The second INSTALLED must stay unused: after the install the loop only repeats the restart test,
// at the shorter interval.
TEST(UpdaterLoop, WaitsForEveryConditionAndNeverAsksTheFeedAgain) {
    Script s;
    s.attempts = {NOTHING, INSTALLED, INSTALLED};
    // Each list has one value per time its question is reached. Recording is asked in all five
    // rounds, busy only in the last three and the window only in the last two, because a check
    // that holds the restart back ends its round.
    s.recording = {true, true, false, false, false};
    s.busy = {true, false, false};
    s.windows = {WindowState::visible, WindowState::hidden};
    s.run();
    EXPECT_EQ(s.calls, (Calls{"attempt", "sleep 21600", "attempt",
                              // recording: the workspace is not asked
                              "recording", "sleep 60", "recording", "sleep 60",
                              // processing
                              "recording", "busy", "sleep 60",
                              // window visible
                              "recording", "busy", "window", "sleep 60",
                              // window hidden
                              "recording", "busy", "window", "restart"}));
}

const char* state_name(WindowState w) {
    switch (w) {
        case WindowState::visible:
            return "visible";
        case WindowState::hidden:
            return "hidden";
        case WindowState::missing:
            return "missing";
        case WindowState::unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new state is not handled.
    return "?";
}

class RestartWindow : public ::testing::TestWithParam<std::pair<WindowState, bool>> {};

// Recording and busy are left unscripted and answer false, so the window state alone decides.
TEST_P(RestartWindow, OnlyAVisibleWindowHoldsTheRestartBack) {
    Script s;
    s.windows = {GetParam().first};
    EXPECT_EQ(updater::restart_moment(s.hooks()), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, RestartWindow,
                         ::testing::Values(std::pair{WindowState::visible, false},
                                           std::pair{WindowState::hidden, true},
                                           std::pair{WindowState::missing, true},
                                           std::pair{WindowState::unknown, true}),
                         [](const auto& info) { return state_name(info.param.first); });

}  // namespace
