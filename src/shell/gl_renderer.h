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

// Where OpenGL is drawn in software, the web process paints the page's
// layers on the CPU: painted through OpenGL there, every new kind of drawing
// (a rounded border, a picture, a shadow) first has its shader compiled by
// the CPU, which holds up the first frame of a screen by up to a second.
// Leaves a choice made in the environment alone. Call before the web
// process starts, while no other thread reads the environment.
void paint_on_cpu_where_gl_is_software();

}  // namespace shell
