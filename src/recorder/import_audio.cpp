// Placeholder until the ImportAudio operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string import_audio(const std::string&) { throw Failure("ImportAudio is not available in this build yet."); }

}  // namespace recorder
