/*
 * Decodes one audio file with FFmpeg and hands it to the caller's sink as runs of 16 kHz mono
 * 16-bit samples. Control runs in a single pass: a packet is read, sent to the decoder, and each
 * frame it yields goes through the resampler to the sink before the next packet is read. At the
 * end the decoder is flushed first and the resampler second, because the decoder's last frames
 * still have to pass through the resampler. FFmpeg's objects sit in unique_ptrs, so an exception
 * from any step, the sink included, releases them.
 */
#include "recorder/speech/audio_decoder.h"

#include "recorder/operations.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>
#include <vector>

namespace recorder::speech {

namespace {

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's free functions take the address of a pointer and null it. These deleters give them the
// address of their own parameter, a copy, so the unique_ptr's pointer is not touched.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Puts only the file's name, not its folder, into the message.
[[noreturn]] void fail(const std::filesystem::path& file, int code) {
    throw Failure("The audio file " + file.filename().string() + " cannot be read (" +
                  av_text(code) + ").");
}

// Converts decoded frames to 16 kHz mono; configured from the first frame,
// since only decoding tells the real layout of some files.
class Converter {
  public:
    void convert(const std::filesystem::path& file, const AVFrame* frame,
                 const std::function<void(std::span<const std::int16_t>)>& sink) {
        // A null frame means flush and must not come first, since open() reads the format from the
        // frame.
        if (!swr_) open(file, frame);
        // An upper bound that also counts samples the resampler still holds from earlier calls. A
        // 1024-sample frame at 48 kHz makes about 341 at 16 kHz, plus what was held.
        const int capacity = swr_get_out_samples(swr_.get(), frame ? frame->nb_samples : 0);
        if (capacity <= 0) return;
        buffer_.resize(static_cast<std::size_t>(capacity));
        auto* out = reinterpret_cast<std::uint8_t*>(buffer_.data());
        const int got =
            swr_convert(swr_.get(), &out, capacity,
                        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                        frame ? frame->nb_samples : 0);
        if (got < 0) fail(file, got);
        // The span points into buffer_, which the next call overwrites, so a sink must copy what
        // it keeps. No output is normal while the resampler is still filling.
        if (got > 0)
            sink(std::span<const std::int16_t>(buffer_.data(), static_cast<std::size_t>(got)));
    }
    bool open() const { return swr_ != nullptr; }

  private:
    void open(const std::filesystem::path& file, const AVFrame* frame) {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout in_layout;
        // Some files give only a channel count, or none. The default layout for the count stands
        // in: 2 becomes stereo, 0 is raised to 1 and taken as mono.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            frame->ch_layout.nb_channels == 0) {
            av_channel_layout_default(&in_layout, std::max(1, frame->ch_layout.nb_channels));
        } else {
            av_channel_layout_copy(&in_layout, &frame->ch_layout);
        }
        SwrContext* raw = nullptr;
        int code = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, RATE, &in_layout,
                                       static_cast<AVSampleFormat>(frame->format),
                                       frame->sample_rate, 0, nullptr);
        // The context holds its own copy of the layout. Releasing this one and giving raw an owner
        // before the code is checked means fail() leaks neither.
        av_channel_layout_uninit(&in_layout);
        swr_.reset(raw);
        if (code < 0) fail(file, code);
        if ((code = swr_init(swr_.get())) < 0) fail(file, code);
    }

    std::unique_ptr<SwrContext, ResamplerFreer> swr_;
    std::vector<std::int16_t> buffer_;
};

}  // namespace

void decode_mono16k(const std::filesystem::path& file,
                    const std::function<void(std::span<const std::int16_t>)>& sink) {
    AVFormatContext* raw_format = nullptr;
    int code = avformat_open_input(&raw_format, file.c_str(), nullptr, nullptr);
    if (code < 0) fail(file, code);
    // Ownership starts only here because avformat_open_input frees the context itself when it
    // fails.
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw_format);
    if ((code = avformat_find_stream_info(format.get(), nullptr)) < 0) fail(file, code);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // Negative when the file has no audio stream, or has one that no available decoder handles.
    if (stream < 0) fail(file, stream);
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder) fail(file, AVERROR(ENOMEM));
    // The decoder needs the stream's parameters, with any codec setup data the container stores,
    // before it is opened.
    if ((code = avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar)) <
        0) {
        fail(file, code);
    }
    if ((code = avcodec_open2(decoder.get(), codec, nullptr)) < 0) fail(file, code);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) fail(file, AVERROR(ENOMEM));
    Converter converter;

    // One packet may give no frame, one or several. Taking them all each time leaves the decoder
    // room for the next packet; otherwise the send could return EAGAIN, which the loop below
    // treats as a failure.
    auto drain = [&]() {
        for (;;) {
            int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            if (got < 0) fail(file, got);
            converter.convert(file, frame.get(), sink);
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        code = av_read_frame(format.get(), packet.get());
        if (code == AVERROR_EOF) break;
        if (code < 0) fail(file, code);
        // Packets of other streams, such as cover art or video, are dropped.
        if (packet->stream_index == stream) {
            code = avcodec_send_packet(decoder.get(), packet.get());
            // A damaged packet is skipped, as players do; anything else fails.
            if (code < 0 && code != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                fail(file, code);
            }
            drain();
        }
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input is over, so it releases the frames it was
    // holding back.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    if (converter.open()) converter.convert(file, nullptr, sink);  // flush the resampler
}

}  // namespace recorder::speech
