#include "recorder/track.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "recorder/operations.h"

static_assert(std::endian::native == std::endian::little, "track files are little-endian");

namespace recorder {

namespace {

std::string system_error_text(int error) {
    return std::strerror(error);
}

void write_all_at(int fd, const char* bytes, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t wrote = ::pwrite(fd, bytes, size, at);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw Failure(system_error_text(errno));
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
        at += wrote;
    }
}

AVSampleFormat av_format_of(SampleType type) {
    switch (type) {
        case SampleType::Int16:
            return AV_SAMPLE_FMT_S16;
        case SampleType::Int32:
            return AV_SAMPLE_FMT_S32;
        case SampleType::Float32:
            return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

// Formats the converter can take: a finite positive rate that fits its
// integer rates, and a channel count it has a default layout for.
bool usable(const AudioFormat& f) {
    return std::isfinite(f.sample_rate) && f.sample_rate > 0 && f.sample_rate <= 1'000'000 &&
           f.channels >= 1 && f.channels <= 64;
}

// A converter from `in` to 16 kHz mono s16; null when none can be made.
SwrContext* make_converter(const AudioFormat& in) {
    AVChannelLayout in_layout{};
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_default(&in_layout, in.channels);
    SwrContext* context = nullptr;
    const int rc = swr_alloc_set_opts2(&context, &out_layout, AV_SAMPLE_FMT_S16, Track::kRate,
                                       &in_layout, av_format_of(in.type),
                                       static_cast<int>(std::lround(in.sample_rate)), 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    if (rc < 0 || !context) {
        swr_free(&context);
        return nullptr;
    }
    if (swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return context;
}

}  // namespace

void Track::SwrFree::operator()(SwrContext* c) const {
    swr_free(&c);
}

std::int64_t Track::target_frame(double offset) {
    return std::llround(offset * kRate);
}

Track::Track(std::function<double()> uptime) : uptime_(std::move(uptime)) {}

Track::~Track() {
    if (file_ >= 0) ::close(file_);
}

void Track::write(const SampleBuffer& buffer, const std::string& path, double offset) {
    // Input format and data.
    const AudioFormat& format = buffer.format;
    const std::int64_t n = buffer.frames;
    if (!buffer.valid || !usable(format) || n <= 0 || n > INT32_MAX) {
        throw Failure("Unsupported audio format.");
    }
    if (!buffer.data || buffer.bytes / format.bytes_per_frame() < static_cast<std::size_t>(n)) {
        throw Failure("Unreadable audio buffer.");
    }

    // One converter per input format, kept while the format stays, so the
    // resampler's state carries over from buffer to buffer.
    if (!converter_ || !(converter_format_ == format)) {
        converter_.reset(make_converter(format));
        converter_format_ = format;
    }
    const auto capacity =
        static_cast<std::int64_t>(std::ceil(static_cast<double>(n) * kRate / format.sample_rate)) +
        128;
    if (!converter_ || capacity > INT32_MAX) throw Failure("Unsupported audio device.");
    output_.resize(static_cast<std::size_t>(capacity));

    auto* out = reinterpret_cast<std::uint8_t*>(output_.data());
    const auto* in = static_cast<const std::uint8_t*>(buffer.data);
    const int converted =
        swr_convert(converter_.get(), &out, static_cast<int>(capacity), &in, static_cast<int>(n));
    if (converted < 0) throw Failure("Audio conversion failed.");
    if (converted == 0) return;

    if (file_ < 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw Failure("Cannot create audio file.");
        // An existing file keeps its mode through O_TRUNC; the track is private.
        fchmod(fd, 0600);
        file_ = fd;
    }

    if (!std::isfinite(offset) || offset < -1 || offset >= 86400) {
        throw Failure("Audio clock changed.");
    }
    const std::int64_t target = target_frame(offset);
    const std::int64_t diff = target - frames_;
    // A side whose first audio comes late was silent until then (an idle
    // output's monitor delivers nothing): that start is no missing audio.
    const bool started = frames_ > 0;
    if ((diff > kGapFrames && started) || diff < -kGapFrames) gap_ = true;
    // Further on: the file skips ahead (the skipped part reads as silence).
    if (diff > kJitterFrames) frames_ = target;
    const std::int64_t skip = diff < -kJitterFrames ? std::min<std::int64_t>(-diff, converted) : 0;
    const std::int64_t count = converted - skip;
    if (count < 1) return;

    if (!stretch_start_) stretch_start_ = frames_;
    const std::int16_t* samples = output_.data() + skip;
    for (std::int64_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(static_cast<float>(samples[i]));
        if (magnitude > peak_) peak_ = magnitude;
    }
    // The file holds little-endian samples, which is this machine's order.
    write_all_at(file_, reinterpret_cast<const char*>(samples), static_cast<std::size_t>(count) * 2,
                 static_cast<off_t>(frames_) * 2);
    frames_ += count;
    last_ = uptime_();
}

void Track::delay_stretch(std::int64_t frames) {
    if (frames <= 0 || !stretch_start_ || file_ < 0 || !can_delay_stretch()) return;
    const std::int64_t from = *stretch_start_;
    const std::int64_t count = frames_ - from;
    std::vector<char> moved(static_cast<std::size_t>(count) * 2);
    std::size_t got = 0;
    while (got < moved.size()) {
        const ssize_t n = ::pread(file_, moved.data() + got, moved.size() - got,
                                  static_cast<off_t>(from * 2 + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure(n < 0 ? system_error_text(errno) : "Audio file shrank.");
        got += static_cast<std::size_t>(n);
    }
    // The later copy first: a failure halfway leaves the audio in the file.
    write_all_at(file_, moved.data(), moved.size(), static_cast<off_t>((from + frames) * 2));
    const std::vector<char> silence(static_cast<std::size_t>(std::min(frames, count)) * 2, 0);
    write_all_at(file_, silence.data(), silence.size(), static_cast<off_t>(from * 2));
    frames_ += frames;
    stretch_start_ = from + frames;
}

std::optional<std::string> Track::close(const std::string& name) {
    if (file_ >= 0) {
        if (::close(file_) != 0) failure_ = system_error_text(errno);
        file_ = -1;
    }
    if (failure_) return name + " interrupted. " + *failure_;
    if (frames_ == 0) return "No " + name + " audio received.";
    if (peak_ < 8) return "No audible signal from " + name + ".";
    if (gap_) return "Some " + name + " audio may be missing.";
    return std::nullopt;
}

}  // namespace recorder
