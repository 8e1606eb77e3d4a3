// One recording in progress: a voice note (the microphone into mic.m4a) or a
// call (the system audio and the microphone into call.pcm and mic.pcm on one
// time axis).
#pragma once

#include <memory>
#include <string>

namespace recorder {

class Recorder {
  public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts capturing into `folder`: a call when `call` is true, else a
    // voice note. Throws Failure with the text for the user.
    void start(const std::string& folder, bool call);
    // Ends the capture; the warnings text of a call ("" when there is none,
    // and always "" for a voice note). Never fails.
    std::string stop();
    // The level text: "LEVEL,0" for a voice note, "MIC,CALL" for a call.
    std::string health();
    // True while a call is being captured (there is a capture stream).
    bool has_stream() const;
    // Pauses (true) or resumes (false) a call's timeline on the capture
    // thread; only valid when has_stream().
    void pause(bool paused);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace recorder
