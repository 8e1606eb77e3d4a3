// Placeholder until the :string&):ImportAudio operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string import_audio(const std { throw Failure(":string&):ImportAudio is not available in this build yet."); }

}  // namespace recorder
