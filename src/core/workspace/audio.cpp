/*
 * Carries a request to the native recorder and turns its C string answer into a return value or a
 * pm::Failure. `audio` hands the raw answer straight to `recorder_result`, which owns it from then
 * on.
 */
#include "core/workspace/audio.h"

#include "text/utf8.h"

#include <cstdlib>
#include <memory>

namespace workspace {

namespace {

constexpr std::string_view kErrorPrefix = "ERROR:";

}  // namespace

std::string recorder_result(char* raw) {
    std::unique_ptr<char, decltype(&std::free)> owned(raw, &std::free);
    if (!owned) throw pm::Failure(std::string(AUDIO_UNAVAILABLE));
    std::string answer = text::lossy_utf8(owned.get());
    owned.reset();
    // A bare "ERROR:" also counts and fails with an empty message.
    if (answer.size() >= kErrorPrefix.size() &&
        answer.compare(0, kErrorPrefix.size(), kErrorPrefix) == 0) {
        throw pm::Failure(answer.substr(kErrorPrefix.size()));
    }
    return answer;
}

std::string audio(RecorderOp op, std::string_view argument) {
    // The recorder receives a C string, which ends at its first NUL, so "ab\0c" would arrive as
    // "ab"; here it fails with position 2.
    if (auto nul = argument.find('\0'); nul != std::string_view::npos) {
        throw pm::Failure("nul byte found in provided data at position: " + std::to_string(nul));
    }
    const std::string owned(argument);
    return recorder_result(pm_audio(static_cast<std::int32_t>(op), owned.c_str()));
}

}  // namespace workspace
