// The tray's picture: the product mark (a ring whose open end turns into an
// arrow head, around a centre dot) in one colour, drawn for 44 × 44 pixels.
#pragma once

#include <filesystem>
#include <string_view>

namespace shell {

// Icon name of the picture; "-symbolic" lets panels draw it in their own
// colour, as a template image.
inline constexpr std::string_view TRAY_ICON_NAME = "pellimoor-tray-symbolic";

// The picture as SVG text.
std::string_view tray_picture_svg();

// Checks that the picture decodes to 44 × 44 pixels with an alpha channel and
// writes it into `folder` as TRAY_ICON_NAME + ".svg"; throws pm::Failure.
void install_tray_picture(const std::filesystem::path& folder);

}  // namespace shell
