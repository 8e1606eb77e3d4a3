// The exit guard: a system exit request is held back while a recording runs
// and goes through otherwise; a second launch never ends the program.
#include "shell/app.h"
#include "shell/state.h"

#include <gtest/gtest.h>

namespace {

class ExitGuard : public testing::Test {
  protected:
    void TearDown() override { shell::RECORDING.store(false); }
};

TEST_F(ExitGuard, SystemExitGoesThroughWhenNotRecording) {
    shell::RECORDING.store(false);
    EXPECT_TRUE(shell::on_app_event(nullptr, shell::RunEvent::ExitRequested));
}

TEST_F(ExitGuard, SystemExitIsHeldBackWhileRecording) {
    shell::RECORDING.store(true);
    EXPECT_FALSE(shell::on_app_event(nullptr, shell::RunEvent::ExitRequested));
    // Still recording: the program keeps running and asks the page instead.
    EXPECT_TRUE(shell::RECORDING.load());
}

TEST_F(ExitGuard, ReopenAndReadyNeverEndTheProgram) {
    for (bool recording : {false, true}) {
        shell::RECORDING.store(recording);
        EXPECT_TRUE(shell::on_app_event(nullptr, shell::RunEvent::Reopen));
        EXPECT_TRUE(shell::on_app_event(nullptr, shell::RunEvent::Ready));
    }
}

}  // namespace
