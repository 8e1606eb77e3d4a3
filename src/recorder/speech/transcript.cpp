/*
 * Turns segments into lines of text, sorting its own copy so that the caller's order stays as it
 * was.
 */
#include "recorder/speech/transcript.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace recorder::speech {

std::string transcript_line(const Segment& segment) {
    const auto seconds = static_cast<std::int64_t>(std::trunc(segment.start));
    return "[" + std::to_string(seconds) + "s] " + segment.text;
}

std::string transcript_text(std::vector<Segment> segments) {
    // Segments with equal starts keep the order they were passed in, so the same input gives the
    // same text.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return a.start < b.start; });
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '\n';
        out += transcript_line(segments[i]);
    }
    return out;
}

}  // namespace recorder::speech
