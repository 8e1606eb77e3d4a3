#include "core/workspace/audio.h"

#include <cstdlib>
#include <memory>

namespace workspace {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kErrorPrefix = "ERROR:";

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the valid sequence starting at `s[i]`, or the length of the
// maximal prefix of a valid sequence (at least 1) negated when it is invalid.
int sequence_length(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) -> int {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1;
    };
    int b0 = byte(0);
    if (b0 < 0x80) return 1;
    int need;
    int lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    int b1 = byte(1);
    if (b1 < lo || b1 > hi) return -1;
    for (int k = 2; k <= need; ++k) {
        int b = byte(static_cast<std::size_t>(k));
        if (b < 0 || !continuation(static_cast<unsigned char>(b))) return -k;
    }
    return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        int n = sequence_length(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append(kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string recorder_result(char* raw) {
    std::unique_ptr<char, decltype(&std::free)> owned(raw, &std::free);
    if (!owned) throw pm::Failure(std::string(AUDIO_UNAVAILABLE));
    std::string text = lossy_utf8(owned.get());
    owned.reset();
    if (text.size() >= kErrorPrefix.size() &&
        text.compare(0, kErrorPrefix.size(), kErrorPrefix) == 0) {
        throw pm::Failure(text.substr(kErrorPrefix.size()));
    }
    return text;
}

std::string audio(RecorderOp op, std::string_view argument) {
    if (auto nul = argument.find('\0'); nul != std::string_view::npos) {
        throw pm::Failure("nul byte found in provided data at position: " + std::to_string(nul));
    }
    std::string text(argument);
    return recorder_result(pm_audio(static_cast<std::int32_t>(op), text.c_str()));
}

}  // namespace workspace
