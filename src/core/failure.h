// The one way a command body reports an expected failure: a message text that
// reaches the page unchanged. Any other exception leaving a body counts as an
// internal fault of its task.
#pragma once

#include <stdexcept>
#include <string>

namespace pm {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace pm
