// Placeholder recorder until capture lands: every operation fails.
#include "recorder/pm_audio.h"

#include <cstring>

extern "C" char* pm_audio(int32_t, const char*) {
    return strdup("ERROR:The recorder is not available in this build yet.");
}
