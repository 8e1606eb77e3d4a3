// JSON reading and writing shared by the whole program.
//
// Values are nlohmann::json, whose objects keep their keys in sorted order, so
// `write` gives compact JSON with keys sorted at every depth.
//
// Everything read from outside the program (the page's command arguments,
// the web service's answers, files on disk) goes through `parse` or
// `parse_tracking_repeats`, which refuse text nested deeper than
// JSON_DEPTH_LIMIT: a deeper document would cost the readers that walk it
// (copies, comparisons, the writer) one stack frame per level.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects a reader accepts: far more than
// any document of the page or the web service holds.
inline constexpr std::size_t JSON_DEPTH_LIMIT = 512;

// The deepest nesting `write` accepts. A document the program writes may
// carry one read from outside a few levels down in its own, so this leaves
// room above JSON_DEPTH_LIMIT; it stays far below what the writer's
// recursion can afford on any thread.
inline constexpr std::size_t JSON_WRITE_DEPTH_LIMIT = 2 * JSON_DEPTH_LIMIT;

// Thrown for a document nested deeper than the reader's or writer's limit.
class JsonTooDeep : public std::runtime_error {
public:
    explicit JsonTooDeep(std::size_t limit);
};

// Where the objects of a parsed document repeated a key. Only the containers
// on the way to a repeat are kept, each once with its own key or index, so
// the record grows with the input, never with the square of its depth.
class RepeatedKeys {
public:
    bool empty() const { return repeats_.empty(); }

    // True when an object at `pointer` (a JSON pointer, "" for the whole
    // document) or below it repeated a key.
    bool within(std::string_view pointer) const;
    // True when the object exactly at `pointer` repeated `key`.
    bool at(std::string_view pointer, std::string_view key) const;

private:
    friend class DocumentReader;

    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    struct Container {
        std::size_t parent;  // NONE for the document itself
        std::size_t depth;   // 0 for the document itself
        std::string token;   // its key or index in the parent
    };
    struct Repeat {
        std::size_t container;
        std::string key;
    };

    // Whether the container's path is exactly `tokens`.
    bool path_is(std::size_t container, const std::vector<std::string>& tokens) const;

    std::vector<Container> containers_;
    std::vector<Repeat> repeats_;
};

// A parsed document together with the places where an object repeated a key.
// The value keeps the last occurrence, as generic readers do; record readers
// that refuse repeated keys ask `repeats_key`.
struct ParsedJson {
    Json value;
    RepeatedKeys repeated;

    // True when an object at `pointer` (or below it) repeated a key.
    bool repeats_within(std::string_view pointer) const { return repeated.within(pointer); }
    // True when the object exactly at `pointer` repeated `key`.
    bool repeats_key(std::string_view pointer, std::string_view key) const {
        return repeated.at(pointer, key);
    }
};

// Parses `text`, which must hold one value and nothing after it but white
// space; throws nlohmann::json::parse_error (its message carries the
// position) on malformed input and JsonTooDeep on nesting deeper than
// JSON_DEPTH_LIMIT. Time and memory grow linearly with the text.
ParsedJson parse_tracking_repeats(std::string_view text);

// The same without the record of repeated keys.
Json parse(std::string_view text);

// Compact JSON, keys sorted at every depth, non-finite numbers as null.
// Throws JsonTooDeep for a value nested deeper than JSON_WRITE_DEPTH_LIMIT.
std::string write(const Json& value);

// Shortest decimal text of a 32-bit float that reads back as the same float,
// with ".0" added to whole numbers; non-finite values become "null".
std::string float32_text(float value);

// Shortest decimal text of a double that reads back as the same double, with
// ".0" added to whole numbers.
std::string float64_text(double value);

}  // namespace pm
