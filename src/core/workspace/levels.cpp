/*
 * Turns the recorder's pair of levels into two floats. `parse_levels` splits the text and gives
 * each half to `parse_float32`, which takes off one sign, recognises the named values and has
 * `decimal_syntax` vet the rest before `convert` runs. The order matters: strtof by itself would
 * also accept leading spaces, hexadecimal and trailing text.
 */
#include "core/workspace/levels.h"

#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <string>

namespace workspace {

namespace {

constexpr std::string_view kEmpty = "cannot parse float from empty string";
constexpr std::string_view kInvalid = "invalid float literal";

// Only `a` is folded to lower case, so `b` must already be lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Strict decimal syntax: digits, at most one point, at least one digit, then
// an optional exponent with at least one digit.
bool decimal_syntax(std::string_view s) {
    std::size_t i = 0, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." fails.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Leftover text fails: "1.5x" stops at i = 3 with a size of 4.
    return i == s.size();
}

// Locale-independent conversion of text that passed `decimal_syntax`,
// overflowing to infinity and underflowing to zero as a parser should.
float convert(const std::string& text) {
    // Created once, on the first call, and kept for the life of the process. With the "C" locale
    // the decimal point is '.' whatever locale the program has set.
    static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return ::strtof_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

float parse_float32(std::string_view text) {
    if (text.empty()) throw pm::Failure(std::string(kEmpty));
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -INFINITY : INFINITY;
    }
    if (equals_ignoring_case(body, "nan")) return NAN;
    // A lone "-" arrives here with an empty body and fails as invalid, not as empty; "+-1" fails
    // too, because only one sign was removed.
    if (!decimal_syntax(body)) throw pm::Failure(std::string(kInvalid));
    float value = convert(std::string(body));
    return negative ? -value : value;
}

std::pair<float, float> parse_levels(std::string_view text) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos) throw pm::Failure(std::string(NO_LEVELS));
    float first = parse_float32(text.substr(0, comma));
    // Later commas stay in this half, so "1,2,3" fails on "2,3", and "1," fails as an empty
    // string.
    float second = parse_float32(text.substr(comma + 1));
    return {first, second};
}

}  // namespace workspace
