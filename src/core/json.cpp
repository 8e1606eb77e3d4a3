#include "core/json.h"

#include <charconv>
#include <cmath>
#include <set>

namespace pm {

namespace {

std::string escape_pointer_token(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// SAX handler that builds the value like nlohmann's own DOM parser and notes
// every key that an object repeats.
class TrackingSax {
public:
    explicit TrackingSax(ParsedJson& out) : out_(out) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(v); }
    bool binary(Json::binary_t& v) { return put(Json::binary(v)); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Frame& top = stack_.back();
        if (!top.seen.insert(k).second) {
            out_.repeated.push_back(top.pointer + "/" + escape_pointer_token(k));
        }
        top.key = k;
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
        std::string pointer;
        std::string key;
        std::set<std::string> seen;
    };

    std::string child_pointer() const {
        if (stack_.empty()) return "";
        const Frame& top = stack_.back();
        if (top.value->is_object()) return top.pointer + "/" + escape_pointer_token(top.key);
        return top.pointer + "/" + std::to_string(top.value->size());
    }

    Json* place(Json v) {
        if (stack_.empty()) {
            out_.value = std::move(v);
            return &out_.value;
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
        std::string pointer = child_pointer();
        Json* slot = place(std::move(v));
        stack_.push_back(Frame{slot, std::move(pointer), {}, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    ParsedJson& out_;
    std::vector<Frame> stack_;
};

}  // namespace

bool ParsedJson::repeats_within(std::string_view pointer) const {
    for (const auto& r : repeated) {
        if (r.size() > pointer.size() && r.compare(0, pointer.size(), pointer) == 0 &&
            r[pointer.size()] == '/') {
            return true;
        }
    }
    return false;
}

bool ParsedJson::repeats_key(std::string_view pointer, std::string_view key) const {
    std::string wanted = std::string(pointer) + "/" + escape_pointer_token(std::string(key));
    for (const auto& r : repeated) {
        if (r == wanted) return true;
    }
    return false;
}

ParsedJson parse_tracking_repeats(std::string_view text) {
    ParsedJson out;
    TrackingSax sax(out);
    Json::sax_parse(text, &sax);
    return out;
}

namespace {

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
    // nlohmann writes non-finite numbers as null.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string float32_text(float value) { return shortest_text(value); }

std::string float64_text(double value) { return shortest_text(value); }

}  // namespace pm
