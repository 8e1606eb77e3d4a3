// Placeholder until the :string&):Transcribe operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string transcribe(const std { throw Failure(":string&):Transcribe is not available in this build yet."); }

}  // namespace recorder
