// Calling commands the way the page does, and waiting for the one answer.
#pragma once

#include "core/commands/command_surface.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace testing_support {

// Dispatches `name` with the JSON argument text `args`; nullopt when the
// dispatcher refused the name.
inline std::optional<std::future<pm::Reply>> start_call(const std::string& name,
                                                        const std::string& args = "{}") {
    auto promise = std::make_shared<std::promise<pm::Reply>>();
    auto future = promise->get_future();
    pm::CommandCall call;
    call.name = name;
    call.args = pm::parse_tracking_repeats(args);
    call.respond = [promise](pm::Reply reply) { promise->set_value(std::move(reply)); };
    if (!pm::dispatch_command(std::move(call))) return std::nullopt;
    return future;
}

// Dispatches and waits (up to a generous bound) for the answer.
inline pm::Reply call(const std::string& name, const std::string& args = "{}") {
    auto future = start_call(name, args);
    if (!future) throw std::runtime_error("command not found: " + name);
    if (future->wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        throw std::runtime_error("no answer from " + name);
    }
    return future->get();
}

}  // namespace testing_support
