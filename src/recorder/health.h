// The level texts a running recording reports to the page.
#pragma once

#include <optional>
#include <string>

#include "recorder/timeline.h"

namespace recorder {

// A microphone side silent for longer than this (seconds of uptime) reads
// as a problem.
constexpr double kSilentMicrophoneSeconds = 4;

// "MIC,CALL" for a call: -1 marks a side with a problem, 0 one that is fine.
std::string call_health(const Timeline& timeline, const std::optional<std::string>& error,
                        double uptime_now);
// "LEVEL,0" for a voice note from the running average power in dBFS;
// "-1.0,0" when not recording.
std::string voice_health(bool recording, float average_power_db);
// `value` as the shortest decimal that reads back as the same float, whole
// numbers ending in ".0" and very small ones in exponent form ("5e-08").
std::string float_text(float value);

}  // namespace recorder
