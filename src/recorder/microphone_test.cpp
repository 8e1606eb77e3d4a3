// Placeholder until the TestMicrophone operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string test_microphone() { throw Failure("TestMicrophone is not available in this build yet."); }

}  // namespace recorder
