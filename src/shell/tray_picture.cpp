/*
 * Holds the tray picture as SVG text and puts it on disk, where the panel finds it by folder and
 * icon name. The text is decoded in memory first and written only if it passes, so a failed check
 * leaves an existing file as it was. build_tray runs this before it makes the indicator for the
 * same folder.
 */
#include "shell/tray_picture.h"

#include "core/failure.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

namespace shell {

namespace {

constexpr std::string_view kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="44" height="44" viewBox="0 0 44 44">)"
    R"(<path d="M33.49 12.36A15 15 0 1 1 22 7" fill="none" stroke="#bebebe" stroke-width="4.5"/>)"
    R"(<path d="M20.5 0.5L30 7L20.5 13.5Z" fill="#bebebe"/>)"
    R"(<circle cx="22" cy="22" r="5" fill="#bebebe"/>)"
    R"(</svg>)";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Frees the error after copying its text, so the caller's pointer must not be used afterwards. A
// null error gives the fallback.
std::string take_message(GError* error, const char* fallback) {
    std::string text = error != nullptr ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

}  // namespace

std::string_view tray_picture_svg() {
    return kSvg;
}

void install_tray_picture(const std::filesystem::path& folder) {
    std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(
        gdk_pixbuf_loader_new_with_type("svg", nullptr));
    GError* error = nullptr;
    // A missing loader ends the test before any call could set the error, hence the fallback text.
    // Closing finishes the decoding, so it is part of the check.
    if (!loader ||
        !gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(kSvg.data()),
                                 kSvg.size(), &error) ||
        !gdk_pixbuf_loader_close(loader.get(), &error)) {
        throw pm::Failure("The tray picture does not decode: " +
                          take_message(error, "no SVG image loader"));
    }
    // Borrowed from the loader, so it is not released here.
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (picture == nullptr || gdk_pixbuf_get_width(picture) != 44 ||
        gdk_pixbuf_get_height(picture) != 44 || !gdk_pixbuf_get_has_alpha(picture)) {
        throw pm::Failure("The tray picture does not decode to 44 × 44 pixels with alpha.");
    }
    // The code is not looked at: a folder that could not be made shows up as the write failure
    // below.
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    const auto file = folder / (std::string(TRAY_ICON_NAME) + ".svg");
    // Written under a unique temporary name and renamed into place, so
    // programs writing it at once never see half a picture.
    if (!g_file_set_contents(file.c_str(), kSvg.data(), static_cast<gssize>(kSvg.size()), &error)) {
        throw pm::Failure("The tray picture cannot be written: " +
                          take_message(error, "unknown error"));
    }
}

}  // namespace shell
