// One echo delay for a whole recording, so the canceller can be told where
// the echo lies instead of searching for it in every frame.
#include "core/cleanup/cleanup.h"

#include <algorithm>
#include <array>
#include <map>

namespace cleanup {

namespace {

constexpr int ENVELOPE_FRAME_MS = 5;

}  // namespace

std::optional<int> echo_delay(const std::filesystem::path& folder) {
    auto mic = Track::open(folder / "mic.pcm");
    auto call = Track::open(folder / "call.pcm");
    if (!mic || !call) return std::nullopt;
    auto mic_buffer = std::make_unique<std::array<std::int16_t, CHUNK_SAMPLES>>();
    auto call_buffer = std::make_unique<std::array<std::int16_t, CHUNK_SAMPLES>>();
    std::map<std::size_t, std::size_t> votes;  // lag -> leaky chunks that chose it
    std::size_t leaky = 0;
    for (;;) {
        const std::size_t common = std::min(read(&*mic, *mic_buffer), read(&*call, *call_buffer));
        if (common == 0) break;
        if (auto lag = echo_lag(std::span(mic_buffer->data(), common),
                                std::span(call_buffer->data(), common))) {
            ++votes[*lag];
            ++leaky;
        }
    }
    const auto most = std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) {
        return a.second < b.second;
    });
    if (most == votes.end() || 2 * most->second <= leaky) return std::nullopt;
    return static_cast<int>(most->first) * ENVELOPE_FRAME_MS;
}

}  // namespace cleanup
