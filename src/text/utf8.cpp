#include "text/utf8.h"

namespace text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Number of continuation bytes a lead byte asks for and the allowed range of
// the first continuation (which rules out overlongs, surrogates and values
// above U+10FFFF); 0 continuation bytes means the lead byte is invalid.
struct Lead {
    int continuation;
    unsigned char low;
    unsigned char high;
};

Lead lead_of(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xED) return {2, 0x80, 0x9F};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    if (b == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

// The sequence at `at`: a whole well-formed one, or else the maximal
// ill-formed subsequence there.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence sequence_at(std::string_view bytes, std::size_t at) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (b < 0x80) return {1, true};
    const Lead lead = lead_of(b);
    if (lead.continuation == 0) return {1, false};
    std::size_t j = at + 1;
    int taken = 0;
    while (taken < lead.continuation && j < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[j]);
        const unsigned char low = taken == 0 ? lead.low : 0x80;
        const unsigned char high = taken == 0 ? lead.high : 0xBF;
        if (c < low || c > high) break;
        ++j;
        ++taken;
    }
    return {j - at, taken == lead.continuation};
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence sequence = sequence_at(bytes, i);
        if (sequence.valid) {
            out.append(bytes.substr(i, sequence.length));
        } else {
            out += kReplacement;
        }
        i += sequence.length;
    }
    return out;
}

bool valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence sequence = sequence_at(bytes, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

std::size_t utf8_sequence(std::string_view bytes, std::size_t at, char32_t& code_point) {
    const Sequence sequence = sequence_at(bytes, at);
    if (!sequence.valid) return 0;
    static constexpr unsigned char kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = static_cast<unsigned char>(bytes[at]) & kLeadBits[sequence.length - 1];
    for (std::size_t k = 1; k < sequence.length; ++k) {
        value = (value << 6) | (static_cast<unsigned char>(bytes[at + k]) & 0x3F);
    }
    code_point = value;
    return sequence.length;
}

}  // namespace text
