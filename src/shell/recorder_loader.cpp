// pm_audio for the program: the recorder lives in a module beside the program
// file, loaded on the first call and kept for the life of the process. Until
// then start-up binds none of the sound server's, codecs' or speech
// recogniser's libraries.
#include "recorder/pm_audio.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using Entry = char* (*)(std::int32_t, const char*);

struct RecorderModule {
    Entry entry = nullptr;
    std::string failure;  // why it could not be loaded
};

RecorderModule load_module() {
    RecorderModule module;
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        module.failure = "the program's own path is unknown: " + error.message();
        return module;
    }
    std::string path = (program.parent_path() / PM_RECORDER_MODULE).string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        module.failure = why ? why : path;
        return module;
    }
    module.entry = reinterpret_cast<Entry>(dlsym(handle, "pm_audio"));
    if (module.entry == nullptr) module.failure = path + " has no recorder entry";
    return module;
}

}  // namespace

extern "C" char* pm_audio(std::int32_t op, const char* text) {
    static const RecorderModule module = load_module();  // once, thread-safe
    if (module.entry != nullptr) return module.entry(op, text);
    std::string answer = "ERROR:The recorder could not be loaded: " + module.failure;
    return strdup(answer.c_str());
}
