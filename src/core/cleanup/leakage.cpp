#include "core/cleanup/cleanup.h"

#include <cmath>
#include <vector>

namespace cleanup {

namespace {

constexpr std::size_t ENVELOPE_FRAME = 80;  // 5 ms
constexpr std::size_t MIN_FRAMES = 100;     // half a second
constexpr std::size_t MAX_LAG = 50;         // 250 ms

// One RMS value per complete 80-sample frame.
std::vector<double> envelope(std::span<const std::int16_t> samples) {
    std::vector<double> out;
    out.reserve(samples.size() / ENVELOPE_FRAME);
    for (std::size_t start = 0; start + ENVELOPE_FRAME <= samples.size(); start += ENVELOPE_FRAME) {
        double sum = 0;
        for (std::size_t i = start; i < start + ENVELOPE_FRAME; ++i) {
            double s = samples[i];
            sum += s * s;
        }
        out.push_back(std::sqrt(sum / ENVELOPE_FRAME));
    }
    return out;
}

// Calls `lag(k, correlation)` for every lag k (in envelope frames) at which
// the microphone's envelope follows the call's closely enough to count as
// leakage, in increasing order, until it returns false.
template <class Lag>
void leaky_lags(std::span<const std::int16_t> mic, std::span<const std::int16_t> call, Lag lag) {
    const auto m = envelope(mic);
    const auto c = envelope(call);
    if (m.size() < MIN_FRAMES) return;
    for (std::size_t k = 0; k <= MAX_LAG; ++k) {
        const std::size_t n = m.size() - k;
        if (c.size() < n) continue;  // callers pass equal lengths
        double sum_c = 0, sum_m = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum_c += c[i];
            sum_m += m[k + i];
        }
        const double mean_c = sum_c / n, mean_m = sum_m / n;
        if (mean_c < 40 || mean_m < 8) continue;
        double s_cc = 0, s_mm = 0, s_cm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double dc = c[i] - mean_c, dm = m[k + i] - mean_m;
            s_cc += dc * dc;
            s_mm += dm * dm;
            s_cm += dc * dm;
        }
        if (s_cc > 1600.0 * n && s_mm > 64.0 * n && s_cm > 0.78 * std::sqrt(s_cc * s_mm)) {
            if (!lag(k, s_cm / std::sqrt(s_cc * s_mm))) return;
        }
    }
}

}  // namespace

bool leakage(std::span<const std::int16_t> mic, std::span<const std::int16_t> call) {
    bool found = false;
    leaky_lags(mic, call, [&](std::size_t, double) { return !(found = true); });
    return found;
}

std::optional<std::size_t> echo_lag(std::span<const std::int16_t> mic,
                                    std::span<const std::int16_t> call) {
    std::optional<std::size_t> best;
    double best_correlation = 0;
    leaky_lags(mic, call, [&](std::size_t k, double correlation) {
        if (!best || correlation > best_correlation) {
            best = k;
            best_correlation = correlation;
        }
        return true;
    });
    return best;
}

}  // namespace cleanup
