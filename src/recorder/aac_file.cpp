#include "recorder/aac_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recorder/operations.h"

namespace recorder {

namespace {

std::string av_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

void check(int rc) {
    if (rc < 0) throw Failure(av_text(rc));
}

// The file is written as movie fragments, each announced by its own small
// header: a program killed mid-recording leaves a file that plays up to its
// last whole fragment, instead of one without the index that a plain MP4
// only gets at the end. A fragment holds about this much audio, in
// microseconds, so a kill loses well under a second (the fragment being
// filled and the encoder's look-ahead); each costs a header of a few
// hundred bytes and one write.
constexpr const char* kFragmentMicroseconds = "500000";

}  // namespace

struct AacFile::Codec {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int filled = 0;        // samples in `frame`
    std::int64_t pts = 0;  // samples sent to the encoder
    bool done = false;

    ~Codec() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Moves every packet the encoder has ready into the file.
    void drain() {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc);
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet));
            // A fragment the muxer has just completed goes to the file now,
            // whole, not when the I/O buffer next fills.
            avio_flush(format->pb);
        }
    }

    void send(AVFrame* f) {
        if (f) {
            f->pts = pts;
            pts += f->nb_samples;
        }
        check(avcodec_send_frame(encoder, f));
        drain();
    }
};

AacFile::AacFile(const std::string& path, int rate, int bit_rate)
    : codec_(std::make_unique<Codec>()) {
    Codec& c = *codec_;
    check(avformat_alloc_output_context2(&c.format, nullptr, "ipod", path.c_str()));
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) throw Failure("No AAC encoder available.");
    c.encoder = avcodec_alloc_context3(aac);
    if (!c.encoder) throw Failure(av_text(AVERROR(ENOMEM)));
    c.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.encoder->sample_rate = rate;
    c.encoder->bit_rate = bit_rate;
    c.encoder->time_base = AVRational{1, rate};
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    check(av_channel_layout_copy(&c.encoder->ch_layout, &mono));
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER) {
        c.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    check(avcodec_open2(c.encoder, aac, nullptr));
    c.stream = avformat_new_stream(c.format, nullptr);
    if (!c.stream) throw Failure(av_text(AVERROR(ENOMEM)));
    c.stream->time_base = c.encoder->time_base;
    check(avcodec_parameters_from_context(c.stream->codecpar, c.encoder));

    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.frame || !c.packet) throw Failure(av_text(AVERROR(ENOMEM)));
    c.frame->format = AV_SAMPLE_FMT_FLTP;
    c.frame->sample_rate = rate;
    c.frame->nb_samples = c.encoder->frame_size;
    check(av_channel_layout_copy(&c.frame->ch_layout, &mono));
    check(av_frame_get_buffer(c.frame, 0));

    // The recording is private: create it owner-only before the library
    // opens it (which keeps the mode of an existing file).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw Failure(std::strerror(errno));
    fchmod(fd, 0600);
    ::close(fd);
    check(avio_open(&c.format->pb, path.c_str(), AVIO_FLAG_WRITE));
    // The header carries no length (an empty index); each fragment's data
    // offsets count from its own header, as fragmented-MP4 readers expect.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", kFragmentMicroseconds, 0);
    const int written = avformat_write_header(c.format, &options);
    const bool unused = av_dict_count(options) > 0;
    av_dict_free(&options);
    check(written);
    if (unused) throw Failure("The MP4 writer does not take fragment options.");
    avio_flush(c.format->pb);
}

AacFile::~AacFile() = default;

void AacFile::write(const float* samples, std::size_t count) {
    Codec& c = *codec_;
    if (c.done) return;
    while (count > 0) {
        if (c.filled == 0) check(av_frame_make_writable(c.frame));
        const auto room = static_cast<std::size_t>(c.encoder->frame_size - c.filled);
        const std::size_t take = count < room ? count : room;
        auto* out = reinterpret_cast<float*>(c.frame->data[0]) + c.filled;
        std::memcpy(out, samples, take * sizeof(float));
        c.filled += static_cast<int>(take);
        samples += take;
        count -= take;
        if (c.filled == c.encoder->frame_size) {
            c.frame->nb_samples = c.filled;
            c.send(c.frame);
            c.filled = 0;
        }
    }
}

void AacFile::finish() {
    Codec& c = *codec_;
    if (c.done) return;
    c.done = true;
    if (c.filled > 0) {
        // The encoder takes a short last frame only when it says so; pad
        // with silence otherwise.
        if (!(c.encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            auto* out = reinterpret_cast<float*>(c.frame->data[0]);
            std::memset(out + c.filled, 0,
                        static_cast<std::size_t>(c.encoder->frame_size - c.filled) * sizeof(float));
            c.filled = c.encoder->frame_size;
        }
        c.frame->nb_samples = c.filled;
        c.send(c.frame);
        c.filled = 0;
    }
    c.send(nullptr);
    check(av_write_trailer(c.format));
    check(avio_closep(&c.format->pb));
}

}  // namespace recorder
