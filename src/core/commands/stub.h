// Bodies not built yet fail with a fixed text.
#pragma once

#include "core/failure.h"

#include <string>

namespace pm {

[[noreturn]] inline void not_built_yet(const std::string& command) {
    throw Failure("The " + command + " command is not available in this build yet.");
}

}  // namespace pm
