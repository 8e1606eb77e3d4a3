// Turns an error value into the text the page shows.
#pragma once

#include <exception>
#include <string>

namespace workspace {

// The display text of an error, unchanged: no prefix, no code, no wrapping.
// Errors the operating system reported read "<system message> (os error N)";
// JSON reader errors keep their position; anything else gives its own text.
std::string msg(const std::exception& error);

}  // namespace workspace
