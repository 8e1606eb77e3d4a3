// The one error type of the update component: a message text that the
// updater thread writes after "update check failed: ".
#pragma once

#include <stdexcept>
#include <string>

namespace updater {

struct Error : std::runtime_error {
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace updater
