// The two guards: lock order aside, a holder that dies through an internal
// fault leaves its guard broken for the rest of the process.
#include "core/workspace/guards.h"
#include "core/workspace/worker.h"
#include "support/calls.h"
#include "workspace_fixture.h"

#include <future>
#include <thread>

namespace {

using testing_support::call;
using workspace_tests::in_own_process;
using workspace_tests::WorkspaceTest;

// As a std::string it makes the comparisons with what() compare text, not pointers.
const std::string kBroken = std::string(workspace::BROKEN_LOCK);

// pm::Failure is the expected kind of error: it passes through hold() to the caller and the guard
// stays usable. Other exceptions break the guard, as the later tests show.
TEST(Guards, AnExpectedFailureLeavesTheGuardSound) {
    EXPECT_THROW(workspace::ACTIVE.hold([](auto&) -> int { throw pm::Failure("No recording"); }),
                 pm::Failure);
    EXPECT_EQ(workspace::ACTIVE.hold([](auto&) { return 3; }), 3);
    EXPECT_TRUE(workspace::PROCESSING.try_hold([] {}));
    EXPECT_FALSE(workspace::busy());
}

TEST(Guards, BusyWhileRecordingOrProcessing) {
    EXPECT_FALSE(workspace::busy());
    // The slot's content outlives the hold, so a filled slot means busy although nobody holds the
    // guard any more. For PROCESSING it is the holding itself that counts.
    workspace::ACTIVE.hold([](auto& slot) { slot = "/tmp/recording"; });
    EXPECT_TRUE(workspace::busy());
    workspace::ACTIVE.hold([](auto& slot) { slot.reset(); });
    EXPECT_FALSE(workspace::busy());

    // The first promise reports that the thread is inside the guard, the second keeps it there.
    // Without them the checks could run before the guard is taken or after it is free.
    std::promise<void> held, release;
    auto release_future = release.get_future();
    std::thread processing([&] {
        workspace::PROCESSING.hold([&] {
            held.set_value();
            release_future.wait();
        });
    });
    held.get_future().wait();
    EXPECT_TRUE(workspace::busy());
    // try_hold() must return at once and not wait: the holder is released only after this line.
    EXPECT_FALSE(workspace::PROCESSING.try_hold([] { ADD_FAILURE() << "ran while taken"; }));
    release.set_value();
    // The guard is free only when hold() has returned in the thread, which may be later than
    // set_value(), so the join has to come before the last check.
    processing.join();
    EXPECT_FALSE(workspace::busy());
}

// A body that dies holding the slot fails only its own call, but every later
// locker of the slot fails with the broken lock's text.
TEST_F(WorkspaceTest, ABodyThatDiesHoldingTheSlotBreaksIt) {
    // A broken guard stays broken for the life of its process, so the damage is done in a separate
    // one to spare the other tests.
    in_own_process([] {
        // worker() turns the unexpected exception into a pm::Failure for its own caller. The guard
        // was broken before that, as the exception left hold().
        EXPECT_THROW(workspace::worker("stop_recording",
                                       [] {
                                           workspace::ACTIVE.hold([](auto& slot) {
                                               slot = "/tmp/recording";
                                               throw std::out_of_range("index out of range");
                                           });
                                       }),
                     pm::Failure);
        // Each of these commands needs the slot, even the input test, which has to know whether a
        // recording runs.
        for (auto [name, args] : std::vector<std::pair<std::string, std::string>>{
                 {"levels", "{}"},
                 {"pause_capture", R"({"paused":true})"},
                 {"stop_recording", R"({"seconds":1,"marks":[]})"},
                 {"input_status", R"({"test":true})"},
             }) {
            auto reply = call(name, args);
            EXPECT_FALSE(reply.ok) << name;
            EXPECT_EQ(reply.json, kBroken) << name;
        }
        // busy() answers true here and does not fail as the commands do.
        EXPECT_TRUE(workspace::busy());
        // Trying the other guard is unaffected.
        EXPECT_TRUE(workspace::PROCESSING.try_hold([] {}));
    });
}

TEST_F(WorkspaceTest, ABodyThatDiesHoldingTheProcessingLockBreaksIt) {
    in_own_process([] {
        EXPECT_THROW(
            workspace::worker(
                "process",
                [] { workspace::PROCESSING.hold([] { throw std::logic_error("unexpected"); }); }),
            pm::Failure);
        try {
            // A body that never runs is enough: taking the broken guard already fails.
            workspace::PROCESSING.hold([] {});
            FAIL();
        } catch (const pm::Failure& f) {
            EXPECT_EQ(f.what(), kBroken);
        }
        // Unlike hold(), try_hold() reports a broken guard as taken, without an exception.
        EXPECT_FALSE(workspace::PROCESSING.try_hold([] { ADD_FAILURE() << "ran while broken"; }));
        EXPECT_TRUE(workspace::busy());
        // The slot is still sound.
        auto reply = call("levels");
        EXPECT_TRUE(reply.ok) << reply.json;
    });
}

}  // namespace
