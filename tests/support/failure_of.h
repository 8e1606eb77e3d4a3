// The failure text a command body ends with, for comparing with what the
// page would show.
#pragma once

#include "core/failure.h"

#include <functional>
#include <string>

namespace testing_support {

// What `run` failed with (a pm::Failure's text), or "(no failure)".
inline std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const pm::Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

}  // namespace testing_support
