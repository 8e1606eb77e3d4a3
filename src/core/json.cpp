#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

namespace pm {

JsonTooDeep::JsonTooDeep(std::size_t limit)
    : std::runtime_error("JSON nested deeper than " + std::to_string(limit) + " levels") {}

// SAX handler that builds the value like nlohmann's own DOM parser, refuses
// nesting beyond the limit and, when asked, notes every key that an object
// repeats.
class DocumentReader {
public:
    DocumentReader(Json& value, RepeatedKeys* repeats) : value_(value), repeats_(repeats) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Frame& top = stack_.back();
        if (repeats_ != nullptr && !top.seen.insert(k).second) {
            repeats_->repeats_.push_back({container_of(stack_.size() - 1), k});
        }
        top.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Rethrow as the concrete type so callers can catch parse_error.
        if (auto* parse = dynamic_cast<const Json::parse_error*>(&ex)) throw *parse;
        if (auto* range = dynamic_cast<const Json::out_of_range*>(&ex)) throw *range;
        throw std::runtime_error(ex.what());
    }

private:
    struct Frame {
        Json* value;
        std::string key;             // the current key of an object
        std::set<std::string> seen;  // the keys an object has said so far
        std::size_t container = RepeatedKeys::NONE;
    };

    // The recorded container of the open frame `index`, recording it and
    // the open frames above it that are not recorded yet.
    std::size_t container_of(std::size_t index) {
        std::size_t first = index;
        while (first > 0 && stack_[first].container == RepeatedKeys::NONE) --first;
        if (stack_[first].container != RepeatedKeys::NONE) ++first;
        for (std::size_t i = first; i <= index; ++i) {
            RepeatedKeys::Container c{RepeatedKeys::NONE, i, {}};
            if (i > 0) {
                const Frame& parent = stack_[i - 1];
                c.parent = parent.container;
                // The frame is its parent's newest member.
                c.token = parent.value->is_object() ? parent.key
                                                    : std::to_string(parent.value->size() - 1);
            }
            stack_[i].container = repeats_->containers_.size();
            repeats_->containers_.push_back(std::move(c));
        }
        return stack_[index].container;
    }

    Json* place(Json v) {
        if (stack_.empty()) {
            value_ = std::move(v);
            return &value_;
        }
        Frame& top = stack_.back();
        if (top.value->is_object()) {
            Json& slot = (*top.value)[top.key];
            slot = std::move(v);
            return &slot;
        }
        top.value->push_back(std::move(v));
        return &top.value->back();
    }

    bool put(Json v) {
        place(std::move(v));
        return true;
    }

    bool open(Json v) {
        if (stack_.size() >= JSON_DEPTH_LIMIT) throw JsonTooDeep(JSON_DEPTH_LIMIT);
        Json* slot = place(std::move(v));
        stack_.push_back(Frame{slot, {}, {}, RepeatedKeys::NONE});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& value_;
    RepeatedKeys* repeats_;
    std::vector<Frame> stack_;
};

namespace {

// The reference tokens of a JSON pointer, unescaped ("" has none).
std::vector<std::string> pointer_tokens(std::string_view pointer) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < pointer.size()) {
        std::size_t end = pointer.find('/', at + 1);
        if (end == std::string_view::npos) end = pointer.size();
        std::string token;
        for (std::size_t i = at + 1; i < end; ++i) {
            if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
                token += pointer[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                token += pointer[i];
            }
        }
        tokens.push_back(std::move(token));
        at = end;
    }
    return tokens;
}

}  // namespace

bool RepeatedKeys::path_is(std::size_t container, const std::vector<std::string>& tokens) const {
    if (containers_[container].depth != tokens.size()) return false;
    for (std::size_t i = tokens.size(); i > 0; --i) {
        const Container& c = containers_[container];
        if (c.token != tokens[i - 1]) return false;
        container = c.parent;
    }
    return true;
}

bool RepeatedKeys::within(std::string_view pointer) const {
    const auto tokens = pointer_tokens(pointer);
    for (const Repeat& r : repeats_) {
        std::size_t c = r.container;
        if (containers_[c].depth < tokens.size()) continue;
        while (containers_[c].depth > tokens.size()) c = containers_[c].parent;
        if (path_is(c, tokens)) return true;
    }
    return false;
}

bool RepeatedKeys::at(std::string_view pointer, std::string_view key) const {
    const auto tokens = pointer_tokens(pointer);
    for (const Repeat& r : repeats_) {
        if (r.key == key && path_is(r.container, tokens)) return true;
    }
    return false;
}

namespace {

// nlohmann's lexer takes a NUL byte for the end of the input, as in a C
// string, so `{"a":1}\0anything` would read as `{"a":1}`. A NUL can stand
// nowhere in a JSON text; one that survived the parse stood after the value,
// and the document is refused there as any other stray byte would be.
void refuse_nul_after_value(std::string_view text) {
    const std::size_t at = text.find('\0');
    if (at == std::string_view::npos) return;
    const std::size_t line_start = text.rfind('\n', at);
    nlohmann::detail::position_t position;
    position.chars_read_total = at + 1;
    position.lines_read = static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    position.chars_read_current_line =
        line_start == std::string_view::npos ? at + 1 : at - line_start;
    throw Json::parse_error::create(
        101, position,
        "syntax error while parsing value - invalid literal; last read: '<U+0000>'; "
        "expected end of input",
        nullptr);
}

}  // namespace

ParsedJson parse_tracking_repeats(std::string_view text) {
    ParsedJson out;
    DocumentReader reader(out.value, &out.repeated);
    Json::sax_parse(text, &reader);
    refuse_nul_after_value(text);
    return out;
}

Json parse(std::string_view text) {
    Json value;
    DocumentReader reader(value, nullptr);
    Json::sax_parse(text, &reader);
    refuse_nul_after_value(text);
    return value;
}

namespace {

// Whether `value` nests arrays and objects deeper than `limit`, found
// without recursion.
bool deeper_than(const Json& value, std::size_t limit) {
    std::vector<std::pair<const Json*, std::size_t>> open{{&value, 0}};
    while (!open.empty()) {
        auto [v, depth] = open.back();
        open.pop_back();
        if (!v->is_structured()) continue;
        if (depth + 1 > limit) return true;
        for (const Json& member : *v) open.emplace_back(&member, depth + 1);
    }
    return false;
}

template <typename F>
std::string shortest_text(F value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, res.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string write(const Json& value) {
    if (deeper_than(value, JSON_WRITE_DEPTH_LIMIT)) throw JsonTooDeep(JSON_WRITE_DEPTH_LIMIT);
    // nlohmann writes non-finite numbers as null.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string float32_text(float value) { return shortest_text(value); }

std::string float64_text(double value) { return shortest_text(value); }

}  // namespace pm
