// The recorder as a module that the program loads on first use (see
// src/shell/recorder_loader.cpp), so that the sound server's client, the
// codecs and the speech recogniser are not bound while the window starts.
// The module's one export, pm_audio, comes from the recorder library, which is
// linked in whole; tests link that library directly.
