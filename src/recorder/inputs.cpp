// InputStatus: the capture inputs, the default one, the permission answers
// and the speech locales, as one compact JSON object.
#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "recorder/input_devices.h"
#include "recorder/operations.h"
#include "recorder/pulse.h"

namespace recorder {

InputDevices list_input_devices() {
    pulse::Connection connection("pm-inputs");
    pulse::Connection::Lock lock(connection);
    const auto defaults = pulse::server_defaults(connection);
    InputDevices devices;
    for (const auto& source : pulse::list_sources(connection)) {
        // A monitor records what an output plays, not an input.
        if (source.monitor) continue;
        devices.inputs.push_back({source.name, source.description});
        if (source.name == defaults.source) devices.default_input = devices.inputs.back();
    }
    return devices;
}

std::vector<std::string> locale_identifiers(std::vector<std::string> raw) {
    for (auto& id : raw) std::replace(id.begin(), id.end(), '_', '-');
    std::sort(raw.begin(), raw.end());
    return raw;
}

std::vector<std::string> speech_locales() {
    // The recogniser ships one acoustic model per language under its model
    // folder; only the US English one is packaged here.
    std::vector<std::string> raw;
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::path(PM_POCKETSPHINX_MODELDIR) / "en-us",
                                      error)) {
        raw.push_back("en_US");
    }
    return locale_identifiers(std::move(raw));
}

std::string input_status() {
    const auto locales = speech_locales();
    const auto devices = list_input_devices();
    auto inputs = nlohmann::json::array();
    for (const auto& device : devices.inputs) {
        inputs.push_back({{"id", device.id}, {"name", device.name}});
    }
    nlohmann::json status = {
        {"inputs", std::move(inputs)},
        {"input", devices.default_input ? devices.default_input->name : "System default"},
        // Linux has no per-application gate on the microphone or on the
        // system audio; a refusal shows up as a sound-server error instead.
        {"mic", true},
        {"system", true},
        {"locales", locales},
    };
    try {
        return status.dump();
    } catch (const nlohmann::json::exception& e) {
        throw Failure(e.what());
    }
}

}  // namespace recorder
