/*
 * Chooses the display text of an exception by its dynamic type: operating system errors are
 * rebuilt from their code, JSON errors lose their bracketed prefix, and the rest give what(). The
 * casts work because the exception comes in by reference, with its real type intact.
 */
#include "core/workspace/msg.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace workspace {

namespace {

std::string os_error_text(const std::error_code& code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the page wants only the sentence with its position.
std::string json_error_text(const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    if (!text.empty() && text.front() == '[') {
        auto end = text.find("] ");
        // For "[x.101] parse", `end` is 6 and 8 characters go, leaving "parse". Without a closing
        // "] " the text stays whole.
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

}  // namespace

std::string msg(const std::exception& error) {
    if (auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // The text is built from the code because what() of a filesystem_error can also name the
        // operation and the paths. A code of another category falls through to what().
        if (fs->code().category() == std::system_category() ||
            fs->code().category() == std::generic_category()) {
            return os_error_text(fs->code());
        }
    }
    if (auto* sys = dynamic_cast<const std::system_error*>(&error)) {
        if (sys->code().category() == std::system_category() ||
            sys->code().category() == std::generic_category()) {
            return os_error_text(sys->code());
        }
    }
    if (auto* js = dynamic_cast<const nlohmann::json::exception*>(&error)) {
        return json_error_text(*js);
    }
    return error.what();
}

}  // namespace workspace
