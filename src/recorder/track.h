// One raw track file of a call (mic.pcm or call.pcm): 16 kHz mono signed
// 16-bit little-endian PCM, every buffer placed at the frame its timestamp
// asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recorder/sample_buffer.h"

struct SwrContext;

namespace recorder {

class Track {
  public:
    static constexpr int kRate = 16000;
    // Buffers within this many frames of the write position are appended
    // there unchanged (timestamp jitter); beyond it the file seeks forward
    // or the overlap is dropped.
    static constexpr std::int64_t kJitterFrames = 32;
    // Further off than this (100 ms) counts as audio that may be missing,
    // but for the lead-in before a track's first audio.
    static constexpr std::int64_t kGapFrames = 1600;

    // The frame an offset in seconds maps to: halves round away from zero.
    static std::int64_t target_frame(double offset);

    explicit Track(std::function<double()> uptime);
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // Converts `buffer` and writes it at `offset` seconds into the file at
    // `path` (created 0600 by the first write that yields frames). Throws
    // Failure with the text for the user.
    void write(const SampleBuffer& buffer, const std::string& path, double offset);
    // A new stretch of the recording begins (its start or a resume): what
    // this track writes from now on can still be moved later as a whole.
    void begin_stretch() { stretch_start_.reset(); }
    // Moves what this track wrote in the current stretch `frames` later,
    // silence in its place; only while can_delay_stretch(). Throws Failure
    // when the file fails.
    void delay_stretch(std::int64_t frames);
    // At most kMaxMovedFrames were written in the current stretch.
    bool can_delay_stretch() const {
        return !stretch_start_ || frames_ - *stretch_start_ <= kMaxMovedFrames;
    }
    static constexpr std::int64_t kMaxMovedFrames = 5 * kRate;

    // Closes the file; the warning for the user, named with `name`, if any.
    std::optional<std::string> close(const std::string& name);

    std::int64_t frames() const { return frames_; }
    float peak() const { return peak_; }
    bool gap() const { return gap_; }
    const std::optional<std::string>& failure() const { return failure_; }
    void fail(std::string text) { failure_ = std::move(text); }
    // Uptime of the last write that stored samples.
    std::optional<double> last() const { return last_; }
    void clear_last() { last_.reset(); }

  private:
    struct SwrFree {
        void operator()(SwrContext* c) const;
    };

    std::function<double()> uptime_;
    std::unique_ptr<SwrContext, SwrFree> converter_;
    AudioFormat converter_format_;
    std::vector<std::int16_t> output_;
    int file_ = -1;
    std::int64_t frames_ = 0;
    float peak_ = 0;
    std::optional<std::string> failure_;
    std::optional<double> last_;
    bool gap_ = false;
    // Where this track's first audio of the current stretch lies.
    std::optional<std::int64_t> stretch_start_;
};

}  // namespace recorder
