// Reading the recorder's levels text.
#pragma once

#include "core/failure.h"

#include <string_view>
#include <utility>

namespace workspace {

inline constexpr std::string_view NO_LEVELS = "No levels";

// "<microphone>,<call>": two decimal numbers split at the first comma, each
// read whole (no trimming). Throws pm::Failure("No levels") without a comma,
// and the number parser's text for a part that is empty or not a number.
std::pair<float, float> parse_levels(std::string_view text);

// One decimal number as a 32-bit float: optional sign, digits with an
// optional point, optional exponent, or "inf", "infinity", "nan" in any
// case. Throws pm::Failure with the parser's text otherwise.
float parse_float32(std::string_view text);

}  // namespace workspace
