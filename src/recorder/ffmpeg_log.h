// FFmpeg writes its encoder statistics (such as the AAC encoder's "Qavg"
// line at every stop) to standard error; the program's log keeps only its
// errors.
#pragma once

namespace recorder {

// Sets FFmpeg's log level to errors only; safe to call from any thread, any
// number of times.
void quiet_ffmpeg_log();

}  // namespace recorder
