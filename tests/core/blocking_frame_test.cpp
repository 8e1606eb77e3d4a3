// The frame around blocking bodies: faults fail only their own call, and a
// long body never holds up a short one.
#include "core/workspace/msg.h"
#include "core/workspace/worker.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

namespace {

TEST(BlockingFrame, AFaultFailsItsOwnCallWithTheRuntimeText) {
    try {
        workspace::worker("levels", []() -> int { throw std::logic_error("index out of range"); });
        FAIL();
    } catch (const pm::Failure& f) {
        EXPECT_EQ(std::string(f.what()), "task levels panicked with message \"index out of range\"");
    }
    // The next call through the same frame is served normally.
    EXPECT_EQ(workspace::worker("levels", [] { return 7; }), 7);
    // A failure of the body's own passes through unchanged.
    try {
        workspace::worker("process", []() -> int { throw pm::Failure("Still processing"); });
        FAIL();
    } catch (const pm::Failure& f) {
        EXPECT_EQ(std::string(f.what()), "Still processing");
    }
}

TEST(BlockingPool, LongBodiesDoNotDelayShortOnes) {
    // Many long bodies hold their threads until released; short ones submitted
    // after them must all finish first.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::string> order;
    constexpr int kLong = 40;
    std::vector<std::future<void>> longs;
    for (int i = 0; i < kLong; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        longs.push_back(done->get_future());
        workspace::spawn_blocking([&, done] {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return release; });
                order.push_back("long");
            }
            // Signalled last: the test's locals are gone once it returns.
            done->set_value();
        });
    }
    std::vector<std::future<void>> shorts;
    for (int i = 0; i < 10; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        shorts.push_back(done->get_future());
        workspace::spawn_blocking([&, done] {
            {
                std::lock_guard lock(m);
                order.push_back("short");
            }
            done->set_value();
        });
    }
    for (auto& f : shorts) f.wait();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    for (auto& f : longs) f.wait();
    ASSERT_EQ(order.size(), kLong + 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(order[i], "short");
}

TEST(Msg, SystemErrorsCarryTheirNumber) {
    std::error_code ec(ENOENT, std::generic_category());
    std::filesystem::filesystem_error e("open", "/nowhere", ec);
    EXPECT_EQ(workspace::msg(e), "No such file or directory (os error 2)");
    EXPECT_EQ(workspace::msg(pm::Failure("Invalid recording")), "Invalid recording");
}

TEST(Msg, JsonErrorsKeepLineAndColumn) {
    try {
        auto parsed = nlohmann::json::parse("{\"a\": }");
        FAIL() << parsed.dump();
    } catch (const nlohmann::json::exception& e) {
        auto text = workspace::msg(e);
        EXPECT_EQ(text.rfind("parse error at line 1, column 7", 0), 0u) << text;
    }
}

}  // namespace
