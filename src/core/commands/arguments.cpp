/*
 * Looks up and type-checks the arguments of one command call. Required readers go through
 * require() and optional ones through find(), and each converts the value or throws a Failure
 * naming both the key and the command. Nothing is checked ahead of time, so the order in which a
 * body calls the readers decides which bad argument is reported.
 */
#include "core/commands/arguments.h"

namespace pm {

namespace {

std::string type_name(const Json& v) {
    // Both integer kinds share one name, and floats get their own; the JSON library's type_name()
    // would call them all "number".
    if (v.is_number_unsigned() || v.is_number_integer()) return "integer";
    if (v.is_number_float()) return "floating point number";
    return v.type_name();
}

}  // namespace

std::string argument_failure_text(std::string_view command, std::string_view key,
                                  std::string_view detail) {
    // A discard call without its id gives: invalid args `id` for command `discard`: command
    // discard missing required key id.
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += detail;
    return text;
}

ArgumentReader::ArgumentReader(std::string_view command, const ParsedJson& args)
    : command_(command), args_(args) {}

Failure ArgumentReader::failure(std::string_view key, std::string_view detail) const {
    return Failure(argument_failure_text(command_, key, detail));
}

const Json* ArgumentReader::find(std::string_view key) const {
    // Arguments that are not an object count as having no keys: required ones are reported
    // missing, optional ones come back empty.
    if (!args_.value.is_object()) return nullptr;
    auto it = args_.value.find(key);
    return it == args_.value.end() ? nullptr : &*it;
}

const Json& ArgumentReader::require(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) {
        std::string detail = "command ";
        detail += command_;
        detail += " missing required key ";
        detail += key;
        throw failure(key, detail);
    }
    return *v;
}

std::string ArgumentReader::string(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_string()) throw failure(key, "invalid type: " + type_name(v) + ", expected a string");
    return v.get<std::string>();
}

bool ArgumentReader::boolean(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_boolean()) throw failure(key, "invalid type: " + type_name(v) + ", expected a boolean");
    return v.get<bool>();
}

double ArgumentReader::number(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_number()) throw failure(key, "invalid type: " + type_name(v) + ", expected f64");
    // Integers are accepted too, so 5 is read as 5.0.
    return v.get<double>();
}

std::vector<std::uint64_t> ArgumentReader::marks(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_array()) throw failure(key, "invalid type: " + type_name(v) + ", expected a sequence");
    std::vector<std::uint64_t> out;
    out.reserve(v.size());
    for (const Json& e : v) {
        // Only a number written without sign, fraction or exponent is read
        // as unsigned by the parser.
        if (!e.is_number_unsigned()) {
            // For example, -1 is refused as "integer -1" and 2.0 as "floating point number 2.0".
            // One bad element fails the whole list.
            throw failure(key, "invalid value: " + type_name(e) + " " + e.dump() + ", expected u64");
        }
        out.push_back(e.get<std::uint64_t>());
    }
    return out;
}

Json ArgumentReader::any(std::string_view key) const { return require(key); }

std::optional<bool> ArgumentReader::optional_boolean(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) {
        throw failure(key, "invalid type: " + type_name(*v) + ", expected a boolean");
    }
    return v->get<bool>();
}

std::optional<Json> ArgumentReader::optional_any(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    // The value is passed on whatever its type, so checking its shape is left to the body that
    // receives it.
    return *v;
}

}  // namespace pm
