/*
 * Turns the state of a recording into pairs of numbers as text. call_health judges the timeline's
 * two tracks, and a reported error outranks a pause. voice_health scales a power reading and
 * prints it through float_text.
 */
#include "recorder/health.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace recorder {

std::string call_health(const Timeline& timeline, const std::optional<std::string>& error,
                        double uptime_now) {
    if (error) return "-1,-1";
    if (timeline.paused()) return "0,0";
    const Track& voice = timeline.voice();
    // Until the track has a last time, the silence is counted from the start of the recording.
    const double since = voice.last().value_or(timeline.started());
    const bool mic_bad = voice.failure() || uptime_now - since > kSilentMicrophoneSeconds;
    const bool call_bad = timeline.playback().failure().has_value();
    return std::string(mic_bad ? "-1" : "0") + "," + (call_bad ? "-1" : "0");
}

std::string voice_health(bool recording, float average_power_db) {
    // -20 dB is an amplitude of 0.1 and gives 0.5; from about -14 dB upwards the level stays at 1.
    const float level =
        recording ? std::min(1.0f, std::pow(10.0f, average_power_db / 20.0f) * 5.0f) : -1.0f;
    return float_text(level) + ",0";
}

std::string float_text(float value) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    // The scientific form is made first to read the exponent: 0.0001 has -4 and stays fixed,
    // 0.00001 does not.
    const std::string scientific(text, end);
    const auto e = scientific.find('e');
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (value != 0 && std::isfinite(value) && (exponent < -4 || exponent > 16)) {
        return scientific;
    }
    const auto fixed_end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    std::string fixed(text, fixed_end);
    if (std::isfinite(value) && fixed.find('.') == std::string::npos) fixed += ".0";
    return fixed;
}

}  // namespace recorder
