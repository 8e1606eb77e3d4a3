// The capture inputs the sound server offers: its sources less the monitors
// of its outputs, and which of them is the default.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace recorder {

struct InputDevice {
    std::string id;    // the source name: stable, what the page stores
    std::string name;  // its description
};

struct InputDevices {
    std::vector<InputDevice> inputs;           // in the server's order
    std::optional<InputDevice> default_input;  // the default source, when it is a real input
};

// Asks the sound server; throws Failure with the server's text when it
// cannot be reached.
InputDevices list_input_devices();

// The speech locales this build can transcribe, as reported in the input
// status: "_" turned into "-", sorted by character codes.
std::vector<std::string> speech_locales();
// The shared rule behind speech_locales(): exposed for its tests.
std::vector<std::string> locale_identifiers(std::vector<std::string> raw);

}  // namespace recorder
