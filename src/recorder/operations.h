// The recorder's operations behind pm_audio, one file per concern. Each runs
// off the main thread and throws recorder::Failure with the message that
// pm_audio answers after "ERROR:".
#pragma once

#include <stdexcept>
#include <string>

namespace recorder {

// The recorder's one error type: a message text.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

// InputStatus: the DeviceStatus JSON text (inputs.cpp).
std::string input_status();
// TestMicrophone: "Input detected" or "No input detected" (microphone_test.cpp).
std::string test_microphone();
// ImportAudio: shows the open panel, copies the chosen file into `folder`;
// the duration text, or "" when the user cancelled (import_audio.cpp).
std::string import_audio(const std::string& folder);
// ExportReview: shows the save panel and writes `text`; "" in every case
// that is not a failure (export_review.cpp).
std::string export_review(const std::string& text);
// Transcribe: the transcript of the recording in `folder` (transcription.cpp).
std::string transcribe(const std::string& folder);
// The same with `decoders` recognising side by side; the text is the same
// for any number.
std::string transcribe(const std::string& folder, unsigned decoders);
// Summarize: the coaching summary of the recording's transcript.txt in
// `folder`, "" when no language model is available (summary.cpp).
std::string summarize(const std::string& folder);

}  // namespace recorder
