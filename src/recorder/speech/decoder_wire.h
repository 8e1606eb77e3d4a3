// What goes between the program and a decoder process over a stream socket:
// pieces of speech one way, the phrases recognised in each (or why none
// could be) the other way, one answer per piece, in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recorder/speech/voice_activity.h"

namespace recorder::speech {

// One recognised phrase: words between pauses of about half a second.
struct Phrase {
    double start = 0;  // seconds from the beginning of the file
    std::string text;  // words separated by single blanks
};

// Thrown when the other side has closed its end or broke off mid-message.
struct ChannelClosed {};

void send_piece(int fd, const Utterance& piece);
// The next piece; none when the program has closed its end.
std::optional<Utterance> receive_piece(int fd);

void send_phrases(int fd, const std::vector<Phrase>& phrases);
void send_failure(int fd, const std::string& message);
// The answer to one piece. Throws recorder::Failure with the decoder's own
// message when it failed, ChannelClosed when it is gone.
std::vector<Phrase> receive_answer(int fd);

}  // namespace recorder::speech
