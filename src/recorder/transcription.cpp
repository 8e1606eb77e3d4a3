// Placeholder until the Transcribe operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string transcribe(const std::string&) { throw Failure("Transcribe is not available in this build yet."); }

}  // namespace recorder
