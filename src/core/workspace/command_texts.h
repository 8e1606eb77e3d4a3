// Failure texts the page sees from more than one workspace command, and the
// one way the commands fail with such a text.
#pragma once

#include "core/failure.h"

#include <string>
#include <string_view>

namespace workspace {

// A command that needs the recording slot free while a recording holds it.
inline constexpr std::string_view STOP_FIRST = "Stop recording first.";
// Recording or processing a call without the candidate's consent.
inline constexpr std::string_view CONSENT_REQUIRED = "Consent required.";
// A command that needs the processing lock while a recording is processed.
inline constexpr std::string_view WAIT_FOR_TRANSCRIPTION = "Wait for transcription to finish.";

// Ends the command with `text` as its failure.
[[noreturn]] inline void fail(std::string_view text) {
    throw pm::Failure(std::string(text));
}

}  // namespace workspace
