// The two tracks of a call on one time axis: maps capture-clock times to
// offsets from a common origin and cuts paused time out of both files.
// Not thread-safe: everything runs on the recording's capture thread.
#pragma once

#include <limits>
#include <optional>
#include <string>

#include "recorder/clocks.h"
#include "recorder/sample_buffer.h"
#include "recorder/track.h"

namespace recorder {

class Timeline {
  public:
    explicit Timeline(Clocks clocks = Clocks::system());

    // Places one captured buffer: the microphone's into mic.pcm, the system
    // audio's into call.pcm, both in `directory`. A failing write fails
    // that track for good; the other goes on.
    void append(const SampleBuffer& buffer, bool microphone, const std::string& directory);
    // Pauses (true) or resumes (false). While paused every buffer is
    // dropped; after a resume the next audio lands where the last ended.
    void pause(bool paused);

    Track& voice() { return voice_; }
    Track& playback() { return playback_; }
    const Track& voice() const { return voice_; }
    const Track& playback() const { return playback_; }
    bool paused() const { return paused_; }
    // Uptime when capture started or last resumed.
    double started() const { return started_; }
    void set_started(double uptime) { started_ = uptime; }
    std::optional<double> origin() const { return origin_; }
    double last_end() const { return last_end_; }
    const Clocks& clocks() const { return clocks_; }

  private:
    Clocks clocks_;
    Track voice_;
    Track playback_;
    bool paused_ = false;
    double started_;
    std::optional<double> origin_;
    double last_end_ = 0;
    std::optional<double> resume_at_;
    double cutoff_ = -std::numeric_limits<double>::infinity();
};

}  // namespace recorder
