// The on-device speech recogniser: PocketSphinx with the installed en-US
// model. One recogniser loads its model once and then recognises any number
// of pieces of speech, one after another, each from the same fresh state, so
// a piece's text never depends on what was recognised before it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recorder/speech/decoder_wire.h"
#include "recorder/speech/locales.h"
#include "recorder/speech/voice_activity.h"

namespace recorder::speech {

class Recognizer {
  public:
    // Loads the model for `locale`; throws recorder::Failure when the locale
    // is not supported or the model cannot be loaded.
    explicit Recognizer(const std::string& locale);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // The phrases of one piece of speech in time order, timed from the
    // beginning of its file. Not for two threads at once.
    std::vector<Phrase> recognize(Utterance piece);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace recorder::speech
