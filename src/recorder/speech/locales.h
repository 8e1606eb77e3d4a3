// The locales speech recognition is available for.
#pragma once

#include <string>

namespace recorder::speech {

bool supported_locale(const std::string& locale);
// Throws recorder::Failure naming the locale when it is not supported.
void require_supported_locale(const std::string& locale);

}  // namespace recorder::speech
