// The part of a transcript the summary model is shown, counted in
// user-perceived characters (extended grapheme clusters).
#pragma once

#include <cstddef>
#include <string>

namespace recorder::speech {

inline constexpr std::size_t EXCERPT_LIMIT = 5500;
inline constexpr std::size_t EXCERPT_HEAD = 2000;
inline constexpr std::size_t EXCERPT_MIDDLE = 1500;
inline constexpr std::size_t EXCERPT_TAIL = 1800;
inline constexpr const char* EXCERPT_SEPARATOR = "\n\u2026\n";

// Number of extended grapheme clusters in UTF-8 `text`.
std::size_t character_count(const std::string& text);

// The whole text up to 5500 characters; otherwise its first 2000, the 1500
// from the middle and the last 1800, joined by "\n…\n".
std::string excerpt(const std::string& text);

}  // namespace recorder::speech
