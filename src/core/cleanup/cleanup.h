// Turns a call's raw tracks (mic.pcm, call.pcm) into the WAV files that
// transcription reads, removing the far side's voice from the microphone
// where it leaked in, when echo clean-up is asked for.
//
// Tracks are streamed one second at a time, so memory does not grow with the
// recording's length. Failures are thrown: std::system_error for the file
// system, cleanup::Error for the WAV writer and the echo canceller; the
// processing shows their display text (workspace::msg).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace cleanup {

// One second of audio: 16000 samples, 16-bit, mono.
inline constexpr std::size_t CHUNK_SAMPLES = 16000;
inline constexpr int SAMPLE_RATE = 16000;
// The canceller works on 10 ms frames.
inline constexpr std::size_t FRAME_SAMPLES = 160;
inline constexpr std::size_t WAV_HEADER_BYTES = 44;

// A failure of the WAV writer or the echo canceller that is not an OS error.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// A raw PCM track opened for reading (absent when its file does not exist).
class Track {
  public:
    // Opens `path`; nullopt when it does not exist; throws std::system_error
    // when its existence cannot be determined or it cannot be opened.
    static std::optional<Track> open(const std::filesystem::path& path);

    Track(Track&& other) noexcept;
    Track& operator=(Track&&) = delete;
    ~Track();

    // Reads up to `size` bytes, looping until full or end of file; throws on
    // a read error.
    std::size_t read_bytes(std::uint8_t* out, std::size_t size);

  private:
    explicit Track(int fd) : fd_(fd) {}
    int fd_;
};

// Fills `buffer` (16000 samples) with the next chunk of `track` and returns
// the number of samples read; the rest of the buffer is zero. An absent track
// reads 0. A final odd byte of a file is ignored.
std::size_t read(Track* track, std::span<std::int16_t, CHUNK_SAMPLES> buffer);

// A 16 kHz mono 16-bit WAV file being written; the length fields are filled
// in by finish().
class WavWriter {
  public:
    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&&) = delete;
    ~WavWriter();

    void append(std::span<const std::int16_t> samples);
    // Writes both length fields and flushes.
    void finish();

  private:
    friend WavWriter writer(const std::filesystem::path& path);
    WavWriter(std::FILE* file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}
    void fail(const char* what);

    std::FILE* file_;
    std::filesystem::path path_;
    std::uint64_t data_bytes_ = 0;
};

// Creates (or truncates) `path` and writes the header with zero lengths.
WavWriter writer(const std::filesystem::path& path);

// The detector: does the microphone carry a delayed copy (0-250 ms) of the
// call? Both runs have the same length.
bool leakage(std::span<const std::int16_t> mic, std::span<const std::int16_t> call);

// The delay (in 5 ms steps of the detector's envelope) at which the
// microphone follows the call most closely among those that count as
// leakage; nullopt when the chunk shows none.
std::optional<std::size_t> echo_lag(std::span<const std::int16_t> mic,
                                    std::span<const std::int16_t> call);

// How much later, in milliseconds, the far side's echo reaches the
// microphone over the whole recording in `folder`: the delay most of its
// leaky chunks agree on. nullopt without leakage or without a clear
// majority (the echo path changed, or the tracks disagree).
std::optional<int> echo_delay(const std::filesystem::path& folder);

// The acoustic echo canceller, alive for one preparation.
class EchoCanceller {
  public:
    // `echo_delay_ms`: how much later the far side's echo reaches the
    // microphone, when known (see echo_delay()).
    explicit EchoCanceller(std::optional<int> echo_delay_ms = std::nullopt);
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // Feeds one 160-sample frame of the far side (its output is not used).
    void render(std::span<const std::int16_t, FRAME_SAMPLES> call);
    // Cleans one 160-sample frame of the microphone into `out`.
    void capture(std::span<const std::int16_t, FRAME_SAMPLES> mic,
                 std::span<std::int16_t, FRAME_SAMPLES> out);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs the common frames of a chunk through the canceller and replaces the
// microphone samples with its output when the detector fires; returns
// whether it fired.
bool clean(EchoCanceller& canceller, std::span<std::int16_t> mic,
           std::span<const std::int16_t> call);

// Writes mic.wav / call.wav for the PCM files present in `folder`; returns
// the number of one-second chunks in which leakage was found and removed.
std::uint64_t prepare(const std::filesystem::path& folder, bool echo);

}  // namespace cleanup
