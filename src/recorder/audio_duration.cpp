#include "recorder/audio_duration.h"

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "recorder/operations.h"

namespace recorder {

namespace {

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

Input open_input(const std::filesystem::path& file) {
    // Named through the file protocol and kept to it, so neither the name
    // nor a playlist inside the file can make FFmpeg reach anything else.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + file.string();
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) throw Failure(av_text(opened));
    return Input(raw);
}

// The sum of the packets' durations: for containers that record no length.
double counted_duration(AVFormatContext* input, int stream) {
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) throw Failure(av_text(AVERROR(ENOMEM)));
    std::int64_t total = 0;
    int read;
    while ((read = av_read_frame(input, packet.get())) >= 0) {
        if (packet->stream_index == stream && packet->duration > 0) total += packet->duration;
        av_packet_unref(packet.get());
    }
    if (read != AVERROR_EOF) throw Failure(av_text(read));
    const AVRational base = input->streams[stream]->time_base;
    return static_cast<double>(total) * base.num / base.den;
}

}  // namespace

double audio_file_duration(const std::filesystem::path& file) {
    Input input = open_input(file);
    // Needed for the stream parameters of headerless formats (MP3, raw AAC).
    const int found = avformat_find_stream_info(input.get(), nullptr);
    if (found < 0) throw Failure(av_text(found));
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) throw Failure(av_text(stream));
    const AVStream* audio = input->streams[stream];
    // For PCM containers the stream's time base is one frame, so this is
    // exactly frames / rate.
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0 && audio->time_base.den > 0) {
        return static_cast<double>(audio->duration) * audio->time_base.num / audio->time_base.den;
    }
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
        return static_cast<double>(input->duration) / AV_TIME_BASE;
    }
    return counted_duration(input.get(), stream);
}

}  // namespace recorder
