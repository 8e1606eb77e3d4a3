// Peak metering for the microphone test.
#pragma once

#include <cstddef>
#include <string>

namespace recorder {

// The lowest level a reading reports: digital silence.
inline constexpr double SILENCE_DB = -160.0;
// Input counts as detected only above this peak.
inline constexpr double INPUT_THRESHOLD_DB = -55.0;

// Peak of float samples in dB relative to full scale, never below SILENCE_DB.
double peak_decibels(const float* samples, std::size_t count);
// "Input detected" when the loudest reading is above the threshold.
std::string microphone_verdict(double loudest_db);

}  // namespace recorder
