/*
 * Accepts US English in two exact spellings, so "en" and "en-us" are refused, with the locale
 * quoted as it was given.
 */
#include "recorder/speech/locales.h"

#include "recorder/operations.h"

namespace recorder::speech {

bool supported_locale(const std::string& locale) {
    return locale == "en-US" || locale == "en_US";
}

void require_supported_locale(const std::string& locale) {
    if (!supported_locale(locale)) {
        throw Failure("Speech recognition is not available for the language \u201C" + locale +
                      "\u201D.");
    }
}

}  // namespace recorder::speech
