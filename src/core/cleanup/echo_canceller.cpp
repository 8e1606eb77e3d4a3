// The echo canceller: Debian's WebRTC audio processing module with its echo
// canceller and high-pass filter, nothing else.
#include "core/cleanup/cleanup.h"

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace cleanup {

namespace {

constexpr int FRAME_MS = 10;
constexpr std::size_t RENDER_LEAD = 2;  // 20 ms
// A delay reported even slightly too long leaves the echo's start outside
// the canceller's filter and ruins the cancellation (4 dB instead of 19 on
// an echo 2 ms shorter than reported); a shorter one costs next to nothing.
// The estimate comes in 5 ms steps and lies within a step of the true
// delay, so it is reported one step shorter.
constexpr int DELAY_MARGIN_MS = 5;

std::string module_error_text(int code) {
    switch (code) {
        case webrtc::AudioProcessing::kCreationFailedError:
            return "creation failed";
        case webrtc::AudioProcessing::kUnsupportedComponentError:
            return "unsupported component";
        case webrtc::AudioProcessing::kUnsupportedFunctionError:
            return "unsupported function";
        case webrtc::AudioProcessing::kNullPointerError:
            return "null pointer";
        case webrtc::AudioProcessing::kBadParameterError:
            return "bad parameter";
        case webrtc::AudioProcessing::kBadSampleRateError:
            return "bad sample rate";
        case webrtc::AudioProcessing::kBadDataLengthError:
            return "bad data length";
        case webrtc::AudioProcessing::kBadNumberChannelsError:
            return "bad number of channels";
        case webrtc::AudioProcessing::kStreamParameterNotSetError:
            return "stream parameter not set";
        case webrtc::AudioProcessing::kNotEnabledError:
            return "not enabled";
        default:
            return "unspecified error";
    }
}

void check(int code, const char* step) {
    // Positive codes and the "bad stream parameter" warning are not failures.
    if (code >= 0 || code == webrtc::AudioProcessing::kBadStreamParameterWarning) return;
    throw Error(std::string("Echo cancellation failed (") + step + ": " + module_error_text(code) +
                ", code " + std::to_string(code) + ").");
}

void load(webrtc::AudioFrame& frame, std::span<const std::int16_t, FRAME_SAMPLES> samples) {
    frame.sample_rate_hz_ = SAMPLE_RATE;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = FRAME_SAMPLES;
    std::copy(samples.begin(), samples.end(), frame.data_);
}

}  // namespace

struct EchoCanceller::Impl {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    webrtc::AudioFrame render;
    webrtc::AudioFrame capture;
    int delay_ms = 0;
};

EchoCanceller::EchoCanceller(std::optional<int> echo_delay_ms) : impl_(std::make_unique<Impl>()) {
    // Without a known delay the stream delay is reported as 0 ms, and the
    // canceller only finds the real echo path when it estimates the delay
    // itself (delay-agnostic) with a filter long enough to cover it
    // (extended filter). Given the delay, the short filter suffices and
    // runs at about twice the speed.
    const bool known = echo_delay_ms.has_value();
    webrtc::Config config;
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(!known));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(!known));
    // The far side reaches the canceller RENDER_LEAD frames ahead of the
    // microphone frame that carries it (see clean()).
    if (known) {
        impl_->delay_ms = std::max(
            0, *echo_delay_ms - DELAY_MARGIN_MS + static_cast<int>(RENDER_LEAD * FRAME_MS));
    }
    impl_->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!impl_->apm)
        throw Error("Echo cancellation failed (the audio processing module could not be created).");
    auto& apm = *impl_->apm;
    webrtc::ProcessingConfig streams = {{
        webrtc::StreamConfig(SAMPLE_RATE, 1),  // capture in
        webrtc::StreamConfig(SAMPLE_RATE, 1),  // capture out
        webrtc::StreamConfig(SAMPLE_RATE, 1),  // render in
        webrtc::StreamConfig(SAMPLE_RATE, 1),  // render out
    }};
    check(apm.Initialize(streams), "initialise");
    check(apm.high_pass_filter()->Enable(true), "high-pass filter");
    check(apm.echo_cancellation()->enable_drift_compensation(false), "drift compensation");
    check(apm.echo_cancellation()->Enable(true), "echo canceller");
    check(apm.noise_suppression()->Enable(false), "noise suppression");
    check(apm.gain_control()->Enable(false), "gain control");
    check(apm.level_estimator()->Enable(false), "level estimator");
    check(apm.voice_detection()->Enable(false), "voice detection");
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::render(std::span<const std::int16_t, FRAME_SAMPLES> call) {
    load(impl_->render, call);
    check(impl_->apm->ProcessReverseStream(&impl_->render), "render frame");
}

void EchoCanceller::capture(std::span<const std::int16_t, FRAME_SAMPLES> mic,
                            std::span<std::int16_t, FRAME_SAMPLES> out) {
    load(impl_->capture, mic);
    check(impl_->apm->set_stream_delay_ms(impl_->delay_ms), "stream delay");
    check(impl_->apm->ProcessStream(&impl_->capture), "capture frame");
    std::copy(impl_->capture.data_, impl_->capture.data_ + FRAME_SAMPLES, out.begin());
}

bool clean(EchoCanceller& canceller, std::span<std::int16_t> mic,
           std::span<const std::int16_t> call) {
    const bool fired = leakage(mic, call);
    const std::size_t frames = std::min(mic.size() / FRAME_SAMPLES, call.size() / FRAME_SAMPLES);
    auto render = [&](std::size_t i) {
        canceller.render(call.subspan(i * FRAME_SAMPLES).first<FRAME_SAMPLES>());
    };
    // The module only cancels echo that arrives after the far-end audio it
    // was given; an echo with (almost) no delay needs the render side a
    // little ahead, so it is fed RENDER_LEAD frames early within the chunk.
    const std::size_t lead = std::min(RENDER_LEAD, frames);
    for (std::size_t i = 0; i < lead; ++i) render(i);
    std::int16_t out[FRAME_SAMPLES];
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = i * FRAME_SAMPLES;
        if (i + lead < frames) render(i + lead);
        canceller.capture(mic.subspan(at).first<FRAME_SAMPLES>(), out);
        if (fired) std::copy(out, out + FRAME_SAMPLES, mic.begin() + at);
    }
    return fired;
}

}  // namespace cleanup
