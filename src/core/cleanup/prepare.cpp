#include "core/cleanup/cleanup.h"

#include <algorithm>
#include <array>
#include <vector>

namespace cleanup {

std::uint64_t prepare(const std::filesystem::path& folder, bool echo) {
    auto mic = Track::open(folder / "mic.pcm");
    auto call = Track::open(folder / "call.pcm");

    std::optional<WavWriter> mic_wav, call_wav;
    if (mic) mic_wav.emplace(writer(folder / "mic.wav"));
    if (call) call_wav.emplace(writer(folder / "call.wav"));

    // The echo delay is found in a first pass over the tracks; without a
    // clear one the canceller searches for the echo itself (slower).
    std::unique_ptr<EchoCanceller> canceller;
    if (echo && mic && call) canceller = std::make_unique<EchoCanceller>(echo_delay(folder));

    // Two one-second buffers on the heap; the warm-up copy is made once.
    auto mic_buffer = std::make_unique<std::array<std::int16_t, CHUNK_SAMPLES>>();
    auto call_buffer = std::make_unique<std::array<std::int16_t, CHUNK_SAMPLES>>();
    std::uint64_t count = 0;
    bool primed = false;
    for (;;) {
        const std::size_t w = read(mic ? &*mic : nullptr, *mic_buffer);
        const std::size_t x = read(call ? &*call : nullptr, *call_buffer);
        if (w == 0 && x == 0) {
            if (mic_wav) mic_wav->finish();
            if (call_wav) call_wav->finish();
            return count;
        }
        if (canceller) {
            const std::size_t common = std::min(w, x);
            std::span<std::int16_t> mic_run(mic_buffer->data(), common);
            std::span<const std::int16_t> call_run(call_buffer->data(), common);
            if (!primed) {
                primed = leakage(mic_run, call_run);
                if (primed) {
                    // Let the canceller adapt on this chunk once before its
                    // output is used, so the first leaky second is cleaned too.
                    std::vector<std::int16_t> warm_up(mic_run.begin(), mic_run.end());
                    clean(*canceller, warm_up, call_run);
                }
            }
            if (clean(*canceller, mic_run, call_run)) ++count;
        }
        if (mic_wav) mic_wav->append(std::span<const std::int16_t>(mic_buffer->data(), w));
        if (call_wav) call_wav->append(std::span<const std::int16_t>(call_buffer->data(), x));
    }
}

}  // namespace cleanup
