/*
 * Carries pieces of speech to a decoder and its answers back over a stream socket. Nothing marks
 * where a field begins, so each receive function must read the same fields, in the same order and
 * widths, as its send counterpart writes. Numbers travel in the machine's own byte order, which
 * suits two processes on one computer. A broken or senseless exchange throws ChannelClosed, while
 * a failure the decoder reports arrives as Failure with its message.
 */
#include "recorder/speech/decoder_wire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "recorder/operations.h"

namespace recorder::speech {

namespace {

// The first word of an answer, which tells what follows. The numbers are part of the protocol, so
// both programs must agree on them.
enum Answer : std::uint32_t { PHRASES = 0, FAILED = 1 };

// Bounds on what a message may announce: a piece is at most 30 s of speech
// with its margins, a text a few lines; anything larger is a broken channel.
constexpr std::uint64_t MAX_SAMPLES = 16000 * 120;
// In bytes, 1 MiB. Lengths are checked before memory is set aside for them.
constexpr std::uint32_t MAX_TEXT = 1 << 20;
constexpr std::uint32_t MAX_PHRASES = 1 << 16;

void send_bytes(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        // No SIGPIPE when the other side is gone: that is reported here.
        const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) throw ChannelClosed{};
        // The socket may take only part of the data, so the loop goes on from the first unsent
        // byte.
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// False at a clean end before the first byte.
bool receive_bytes(int fd, void* data, std::size_t size, bool end_allowed = false) {
    auto* at = static_cast<char*>(data);
    bool first = true;
    while (size > 0) {
        const ssize_t got = ::recv(fd, at, size, 0);
        if (got < 0 && errno == EINTR) continue;
        // Only an end between messages is clean. If 3 of 8 bytes came and then the end, first is
        // already false and ChannelClosed is thrown.
        if (got == 0 && first && end_allowed) return false;
        if (got <= 0) throw ChannelClosed{};
        first = false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Copies the value's raw bytes, so T must be a plain type of the same size on both sides; callers
// spell it out rather than let it be deduced.
template <typename T>
void send_value(int fd, T value) {
    send_bytes(fd, &value, sizeof value);
}

template <typename T>
T receive_value(int fd) {
    T value;
    receive_bytes(fd, &value, sizeof value);
    return value;
}

void send_text(int fd, const std::string& text) {
    send_value<std::uint32_t>(fd, static_cast<std::uint32_t>(text.size()));
    send_bytes(fd, text.data(), text.size());
}

std::string receive_text(int fd) {
    const auto size = receive_value<std::uint32_t>(fd);
    if (size > MAX_TEXT) throw ChannelClosed{};
    std::string text(size, '\0');
    receive_bytes(fd, text.data(), size);
    return text;
}

}  // namespace

// Three samples take 8 + 8 + 3 * 2 = 22 bytes.
void send_piece(int fd, const Utterance& piece) {
    send_value<std::uint64_t>(fd, piece.first_sample);
    send_value<std::uint64_t>(fd, piece.samples.size());
    send_bytes(fd, piece.samples.data(), piece.samples.size() * sizeof(std::int16_t));
}

std::optional<Utterance> receive_piece(int fd) {
    Utterance piece;
    // The sender closing its end between pieces is how the work finishes, and gives nullopt. An
    // end at any later point throws.
    if (!receive_bytes(fd, &piece.first_sample, sizeof piece.first_sample, true)) {
        return std::nullopt;
    }
    const auto count = receive_value<std::uint64_t>(fd);
    if (count > MAX_SAMPLES) throw ChannelClosed{};
    piece.samples.resize(count);
    receive_bytes(fd, piece.samples.data(), count * sizeof(std::int16_t));
    return piece;
}

void send_phrases(int fd, const std::vector<Phrase>& phrases) {
    send_value<std::uint32_t>(fd, PHRASES);
    send_value<std::uint32_t>(fd, static_cast<std::uint32_t>(phrases.size()));
    // Each phrase is its start, a 4-byte length and the text without a terminator: "hello" takes 8
    // + 4 + 5 = 17 bytes.
    for (const auto& phrase : phrases) {
        send_value<double>(fd, phrase.start);
        send_text(fd, phrase.text);
    }
}

void send_failure(int fd, const std::string& message) {
    send_value<std::uint32_t>(fd, FAILED);
    send_text(fd, message);
}

std::vector<Phrase> receive_answer(int fd) {
    const auto kind = receive_value<std::uint32_t>(fd);
    if (kind == FAILED) throw Failure(receive_text(fd));
    // With an unknown kind the reader cannot tell where the next message starts, so the channel
    // counts as broken.
    if (kind != PHRASES) throw ChannelClosed{};
    const auto count = receive_value<std::uint32_t>(fd);
    if (count > MAX_PHRASES) throw ChannelClosed{};
    std::vector<Phrase> phrases(count);
    for (auto& phrase : phrases) {
        phrase.start = receive_value<double>(fd);
        phrase.text = receive_text(fd);
    }
    return phrases;
}

}  // namespace recorder::speech
