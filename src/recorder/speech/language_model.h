// The on-device language model behind the summary. No model ships with this
// system: when PELLIMOOR_LANGUAGE_MODEL names a model server on this machine
// (a loopback URL and a model name, speaking the common chat-completions
// API), that server answers; otherwise the model is unavailable. Nothing is
// ever sent to another host.
#pragma once

#include <memory>
#include <string>

namespace recorder::speech {

class LanguageModel {
  public:
    virtual ~LanguageModel() = default;
    // Answers `prompt` in a new conversation that has `instructions`; throws
    // recorder::Failure with the model's description of a failure.
    virtual std::string respond(const std::string& instructions, const std::string& prompt) = 0;
};

// The configured model, or none when it is unavailable. The setting is
// "URL MODEL": the server's base URL (ending before "/chat/completions", or
// the full endpoint) and the model's name, separated by blanks.
std::unique_ptr<LanguageModel> default_language_model();

// The same, from a setting text (nullptr = unset).
std::unique_ptr<LanguageModel> language_model_from(const char* setting);

}  // namespace recorder::speech
