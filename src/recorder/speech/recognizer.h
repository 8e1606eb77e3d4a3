// The on-device speech recogniser: PocketSphinx with the installed en-US
// model. One recogniser loads its model once and then transcribes any number
// of files, one after another, each from the same fresh state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace recorder::speech {

// One recognised phrase: words between pauses of about half a second.
struct Phrase {
    double start = 0;  // seconds from the beginning of the file
    std::string text;  // words separated by single blanks
};

class Recognizer {
  public:
    // Loads the model for `locale`; throws recorder::Failure when the locale
    // is not supported or the model cannot be loaded.
    explicit Recognizer(const std::string& locale);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // The phrases of one audio file in time order.
    std::vector<Phrase> transcribe(const std::filesystem::path& file);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The locales a Recognizer can be made for.
bool supported_locale(const std::string& locale);

}  // namespace recorder::speech
