// JSON reading and writing shared by the whole program.
//
// Values are nlohmann::json, whose objects keep their keys in sorted order, so
// `write` gives compact JSON with keys sorted at every depth.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace pm {

using Json = nlohmann::json;

// A parsed document together with the places where an object repeated a key.
// Each entry is the JSON pointer of the object followed by "/" and the escaped
// key ("/state/mode" when the object at "/state" said "mode" twice). The
// value keeps the last occurrence, as generic readers do; record readers that
// refuse repeated keys look at `repeated`.
struct ParsedJson {
    Json value;
    std::vector<std::string> repeated;

    // True when an object at `pointer` (or below it) repeated a key.
    bool repeats_within(std::string_view pointer) const;
    // True when the object exactly at `pointer` repeated `key`.
    bool repeats_key(std::string_view pointer, std::string_view key) const;
};

// Parses `text`; throws nlohmann::json::parse_error (its message carries the
// position) on malformed input.
ParsedJson parse_tracking_repeats(std::string_view text);

// Compact JSON, keys sorted at every depth, non-finite numbers as null.
std::string write(const Json& value);

// Shortest decimal text of a 32-bit float that reads back as the same float,
// with ".0" added to whole numbers; non-finite values become "null".
std::string float32_text(float value);

// Shortest decimal text of a double that reads back as the same double, with
// ".0" added to whole numbers.
std::string float64_text(double value);

}  // namespace pm
