/*
 * Measures and cuts UTF-8 text by grapheme cluster. Both public functions first turn the text into
 * a table of byte offsets, one per boundary, so a character index becomes a byte position by
 * lookup and a cut cannot split a cluster. Nothing is kept between calls, and ICU errors leave as
 * Failure.
 */
#include "recorder/speech/excerpt.h"

#include "recorder/operations.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace recorder::speech {

namespace {

struct BreakCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Byte offsets in `text` of every grapheme boundary, 0 and the end included.
std::vector<std::size_t> boundaries(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) throw Failure(u_errorName(status));
    std::unique_ptr<UBreakIterator, BreakCloser> it(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) throw Failure(u_errorName(status));
    ubrk_setUText(it.get(), utext.get(), &status);
    if (U_FAILURE(status)) throw Failure(u_errorName(status));
    // On UTF-8 text the iterator's positions are byte offsets.
    std::vector<std::size_t> out;
    for (int32_t at = ubrk_first(it.get()); at != UBRK_DONE; at = ubrk_next(it.get())) {
        out.push_back(static_cast<std::size_t>(at));
    }
    return out;
}

}  // namespace

std::size_t character_count(const std::string& text) {
    auto b = boundaries(text);
    // A text of n characters has n + 1 boundaries; an empty one has just the boundary 0 and so
    // counts as 0.
    return b.empty() ? 0 : b.size() - 1;
}

std::string excerpt(const std::string& text) {
    const auto b = boundaries(text);
    const std::size_t length = b.empty() ? 0 : b.size() - 1;
    if (length <= EXCERPT_LIMIT) return text;
    // Characters [from, from + count) as bytes.
    auto cut = [&](std::size_t from, std::size_t count) {
        return text.substr(b[from], b[from + count] - b[from]);
    };
    // The middle part starts at the halfway character: of 10000 characters, 0 to 1999, 5000 to
    // 6499 and 8200 to 9999 are kept.
    return cut(0, EXCERPT_HEAD) + EXCERPT_SEPARATOR + cut(length / 2, EXCERPT_MIDDLE) +
           EXCERPT_SEPARATOR + cut(length - EXCERPT_TAIL, EXCERPT_TAIL);
}

}  // namespace recorder::speech
