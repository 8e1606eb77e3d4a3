/*
 * Runs submitted jobs on detached threads that share one locked queue. A submit either wakes a
 * waiting thread or starts another, and each thread alternates between waiting and running until
 * ten seconds pass without work.
 */
#include "core/workspace/worker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace workspace {

namespace {

class BlockingPool {
public:
    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        // A notified thread still counts in idle_ until it retakes the lock, so each job queued
        // earlier claims one: with one idle thread and two jobs queued, 1 > 1 fails and a thread
        // starts.
        if (idle_ > queue_.size() - 1) {
            ready_.notify_one();
            return;
        }
        ++threads_;
        std::thread([this] { serve(); }).detach();
    }

private:
    static constexpr auto kIdleLife = std::chrono::seconds(10);

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            bool woke = ready_.wait_for(lock, kIdleLife, [this] { return !queue_.empty(); });
            --idle_;
            if (!woke) {
                --threads_;
                return;
            }
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // Runs unlocked so other jobs can be queued and taken meanwhile; an exception escaping
            // a job would terminate the program.
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
    std::size_t threads_ = 0;
};

BlockingPool& pool() {
    // Never destroyed: detached pool threads may still be finishing at exit.
    static auto* instance = new BlockingPool();
    return *instance;
}

}  // namespace

void spawn_blocking(std::function<void()> job) { pool().submit(std::move(job)); }

std::string join_failure_text(std::string_view task, std::string_view message) {
    std::string text = "task ";
    text += task;
    if (message.empty()) {
        text += " panicked";
    } else {
        text += " panicked with message \"";
        text += message;
        text += "\"";
    }
    return text;
}

}  // namespace workspace
