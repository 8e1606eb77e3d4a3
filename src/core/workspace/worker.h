// The blocking pool on which command bodies run, and the frame around a body.
//
// The pool adds a thread whenever every thread is busy, so a long body (a
// sign-in waiting minutes for the browser, a recording being processed) never
// holds up a short one such as `levels`. Idle threads leave after a while.
#pragma once

#include "core/failure.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace workspace {

// Runs `job` on the blocking pool and returns at once.
void spawn_blocking(std::function<void()> job);

// The runtime's text for a task that did not complete: it names the task and
// carries the fault's message when there is one.
std::string join_failure_text(std::string_view task, std::string_view message);

// Runs a command body in the blocking frame. A `pm::Failure` passes through
// unchanged; any other exception is an internal fault of the task and becomes
// a `pm::Failure` with the runtime's text, so only this call fails.
template <typename Body>
auto worker(std::string_view task, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const pm::Failure&) {
        throw;
    } catch (const std::exception& fault) {
        throw pm::Failure(join_failure_text(task, fault.what()));
    } catch (...) {
        throw pm::Failure(join_failure_text(task, ""));
    }
}

}  // namespace workspace
