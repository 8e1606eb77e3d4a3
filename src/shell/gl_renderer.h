// Whether OpenGL on this machine is drawn by the CPU (Mesa's llvmpipe or
// softpipe, or no GPU at all). The web view composites its page through
// OpenGL; drawn in software, compositing costs more start-up time and memory
// than it saves, so the window turns hardware acceleration off there and keeps
// WebKit's default on a real GPU.
#pragma once

#include <string>

namespace shell {

// What the decision rests on.
struct GlHints {
    std::string always_software;  // LIBGL_ALWAYS_SOFTWARE
    std::string gallium_driver;   // GALLIUM_DRIVER
    bool render_node = false;     // a GPU render node (/dev/dri/renderD*) exists
    std::string egl_driver;       // Mesa's driver behind EGL ("" when unknown)
};

bool renders_in_software(const GlHints& hints);

// The hints of this machine, read once; EGL is asked only when nothing
// cheaper decides.
bool software_gl();

}  // namespace shell
