// The transcript's text form: time-ordered lines "[12s] Me: hello there".
#pragma once

#include <string>
#include <vector>

namespace recorder::speech {

struct Segment {
    double start = 0;  // seconds from the beginning of its file
    std::string text;  // speaker, ": ", words
};

// "[" + whole seconds (truncated) + "s] " + text.
std::string transcript_line(const Segment& segment);

// Sorts stably by start and joins the lines with "\n" (none after the last).
std::string transcript_text(std::vector<Segment> segments);

}  // namespace recorder::speech
