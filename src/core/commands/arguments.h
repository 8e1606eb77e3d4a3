// Reading a command's arguments from its argument object, in the command
// table's order; the first missing or ill-typed one fails the call.
#pragma once

#include "core/failure.h"
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

class ArgumentReader {
public:
    ArgumentReader(std::string_view command, const ParsedJson& args);

    std::string string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    double number(std::string_view key) const;
    // Non-negative whole numbers written without fraction or exponent.
    std::vector<std::uint64_t> marks(std::string_view key) const;
    // Any JSON value, null included; a missing key fails.
    Json any(std::string_view key) const;
    // Missing or null = none; only a wrong type fails.
    std::optional<bool> optional_boolean(std::string_view key) const;
    std::optional<Json> optional_any(std::string_view key) const;

    // The argument failure naming `key` and the command.
    Failure failure(std::string_view key, std::string_view detail) const;

private:
    const Json* find(std::string_view key) const;
    const Json& require(std::string_view key) const;

    std::string command_;
    const ParsedJson& args_;
};

// The argument failure text naming the argument's key and the command.
std::string argument_failure_text(std::string_view command, std::string_view key,
                                  std::string_view detail);

}  // namespace pm
