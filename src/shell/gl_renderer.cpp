/*
 * Decides whether OpenGL is drawn by the CPU and, if so, asks WebKit through the environment to
 * paint there too. software_gl gathers the hints and caches the verdict, while renders_in_software
 * judges them without touching the system. The judgement is made first from environment variables
 * and the device folder, and EGL is loaded with a display only when these leave it open.
 */
#include "shell/gl_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace shell {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Mesa reads these variables as booleans.
bool truthy(const std::string& value) {
    std::string v = lower(value);
    return v == "1" || v == "true" || v == "yes" || v == "y";
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The error_code overload makes a missing or unreadable /dev/dri an empty listing, hence no render
// node, instead of an exception.
bool has_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// Matches whole words of a space-separated list. Looking for EGL_KHR_image in "EGL_KHR_image_base
// EGL_KHR_image", the hit at 0 is refused because '_' follows it, and the one at 19 is accepted.
bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    std::string_view all(list);
    for (std::size_t at = all.find(name); at != std::string_view::npos;
         at = all.find(name, at + 1)) {
        bool starts = at == 0 || all[at - 1] == ' ';
        bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// The driver Mesa picks for a display without a window system, the way the web
// process renders: the GPU's driver, or "swrast"/"kms_swrast" in software.
std::string egl_driver_name() {
    // Client extensions can be queried without a display. The surfaceless platform must be listed
    // here before a display of that kind is requested.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_MESA_platform_surfaceless")) return "";
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    auto driver_name = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(
        eglGetProcAddress("eglGetDisplayDriverName"));
    if (get_display == nullptr || driver_name == nullptr) return "";
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return "";
    std::string name;
    if (has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
        const char* driver = driver_name(display);
        if (driver) name = driver;
    }
    // The driver's name has been copied into `name` by now, so it does not depend on the display
    // that ends here.
    eglTerminate(display);
    return name;
}

}  // namespace

// One positive hint is enough, and a missing render node is one. An unknown EGL driver is not:
// with a render node, no variables set and egl_driver "", the answer is false.
bool renders_in_software(const GlHints& hints) {
    if (truthy(hints.always_software)) return true;
    std::string gallium = lower(hints.gallium_driver);
    if (gallium == "llvmpipe" || gallium == "softpipe") return true;
    if (!hints.render_node) return true;
    std::string driver = lower(hints.egl_driver);
    return driver == "swrast" || driver == "kms_swrast";
}

bool software_gl() {
    // The first pass leaves egl_driver empty, so true can only come from the cheap hints; the
    // second adds EGL's answer. The static runs this once, even with several threads calling, and
    // later changes to the environment go unseen.
    static const bool software = [] {
        GlHints hints{environment("LIBGL_ALWAYS_SOFTWARE"), environment("GALLIUM_DRIVER"),
                      has_render_node(), ""};
        if (renders_in_software(hints)) return true;
        hints.egl_driver = egl_driver_name();
        return renders_in_software(hints);
    }();
    return software;
}

void paint_on_cpu_where_gl_is_software() {
    // FALSE keeps an existing value, even "0" or an empty one.
    if (software_gl()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace shell
