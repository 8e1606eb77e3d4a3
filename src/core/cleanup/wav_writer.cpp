/*
 * Writes 16-bit mono PCM samples to a WAV file whose length is not known at the start. writer()
 * puts down a header with zero sizes, append() adds samples and counts their bytes, and finish()
 * goes back to fill in the sizes. Until finish() has run, the header describes an empty recording.
 */
#include "core/cleanup/cleanup.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace cleanup {

namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, WAV_HEADER_BYTES> header() {
    std::array<std::uint8_t, WAV_HEADER_BYTES> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], 0);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);
    put16(&h[20], 1);
    put16(&h[22], 1);
    put32(&h[24], SAMPLE_RATE);
    // Bytes per second: one channel of two-byte samples.
    put32(&h[28], SAMPLE_RATE * 2);
    put16(&h[32], 2);
    put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], 0);
    return h;
}

}  // namespace

WavWriter writer(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) throw std::system_error(errno, std::system_category(), path.string());
    // The writer owns the file from here, so a failure below still closes it on the way out.
    WavWriter out(file, path);
    // The buffer has to be set before the first write to the stream.
    std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    auto h = header();
    if (std::fwrite(h.data(), 1, h.size(), file) != h.size()) out.fail("write");
    return out;
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : file_(other.file_), path_(std::move(other.path_)), data_bytes_(other.data_bytes_) {
    other.file_ = nullptr;
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

void WavWriter::fail(const char* what) {
    // A short write may leave errno at 0, which would read as success, so EIO stands in. This is
    // why callers clear errno first.
    int code = errno != 0 ? errno : EIO;
    throw std::system_error(code, std::system_category(), std::string(what) + " " + path_.string());
}

void WavWriter::append(std::span<const std::int16_t> samples) {
    std::uint8_t bytes[CHUNK_SAMPLES * 2];
    while (!samples.empty()) {
        std::size_t n = std::min(samples.size(), CHUNK_SAMPLES);
        for (std::size_t i = 0; i < n; ++i)
            put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
        errno = 0;
        if (std::fwrite(bytes, 1, 2 * n, file_) != 2 * n) fail("write");
        data_bytes_ += 2 * n;
        samples = samples.subspan(n);
    }
}

void WavWriter::finish() {
    // The RIFF sizes are 32-bit; a track of more than ~37 hours cannot be
    // described and is refused rather than written with wrapped lengths.
    if (data_bytes_ > 0xFFFFFFFFull - 36) throw Error("The recording is too long for a WAV file.");
    // The RIFF size leaves out its own first 8 bytes, so 44 header bytes count as 36: 32000 bytes
    // of samples give 32036 here and 32000 in the data field.
    std::uint8_t riff[4], data[4];
    put32(riff, static_cast<std::uint32_t>(36 + data_bytes_));
    put32(data, static_cast<std::uint32_t>(data_bytes_));
    errno = 0;
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(riff, 1, 4, file_) != 4) fail("write");
    if (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(data, 1, 4, file_) != 4) fail("write");
    // Flushed here because the destructor ignores the result of fclose. The position is now byte
    // 44, so a later append() would overwrite the first samples.
    if (std::fflush(file_) != 0) fail("flush");
}

}  // namespace cleanup
