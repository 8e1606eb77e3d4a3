// The decoders of one transcription, in processes of their own: a worker
// (pellimoor-speech, beside the recorder) loads the model once and forks
// them, so they share the model's memory; this process hands each decoder
// its pieces over a socket. The program's own process never forks: it has
// threads of its own (the window, the sound server's), which fork and a
// half-copied process do not survive.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "files/descriptor.h"
#include "recorder/speech/decoder_wire.h"
#include "recorder/speech/voice_activity.h"

namespace recorder::speech {

// The worker program: PELLIMOOR_SPEECH_WORKER when set, else the file
// pellimoor-speech beside the file this code was loaded from.
std::filesystem::path worker_program();

class DecoderProcesses {
  public:
    // Starts the worker with `count` decoders for `locale`. Throws
    // recorder::Failure when it cannot be started; a model that does not
    // load is reported by the first recognize().
    DecoderProcesses(const std::string& locale, unsigned count);
    // Ends the decoders and the worker and waits for them: nothing of the
    // work is left running.
    ~DecoderProcesses();
    DecoderProcesses(const DecoderProcesses&) = delete;
    DecoderProcesses& operator=(const DecoderProcesses&) = delete;

    // The phrases of one piece, by decoder `decoder` (below `count`); one
    // thread at a time per decoder. Throws recorder::Failure with the
    // decoder's message, or saying that recognition stopped when the
    // decoder is gone.
    std::vector<Phrase> recognize(unsigned decoder, const Utterance& piece);

    // Ends the decoders now, mid-piece: the work was abandoned. Any thread.
    void stop();

  private:
    pid_t worker_ = -1;
    std::vector<files::Descriptor> channels_;
    std::atomic<bool> stopped_ = false;
};

}  // namespace recorder::speech
