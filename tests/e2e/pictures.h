// Pictures of the window: PNG files read and written through ffmpeg, a part
// cut out, and how much two pictures of the same screen differ.
#pragma once

#include "e2e/app_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace e2e {

using Picture = AppSession::Picture;

// The PNG file `path` as RGB pixels.
inline Picture read_png(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        throw std::runtime_error("not a PNG file: " + path.string());
    }
    // The IHDR chunk follows the signature: width and height, big-endian.
    auto number = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    Picture picture;
    picture.width = number(16);
    picture.height = number(20);
    const std::string command =
        "ffmpeg -v error -i '" + path.string() + "' -f rawvideo -pix_fmt rgb24 -";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    const std::size_t read = std::fread(picture.rgb.data(), 1, picture.rgb.size(), pipe);
    if (pclose(pipe) != 0 || read != picture.rgb.size()) {
        throw std::runtime_error("cannot decode " + path.string());
    }
    return picture;
}

// Saves `picture` as the PNG file `path`.
inline void write_png(const Picture& picture, const std::filesystem::path& path) {
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " +
                                std::to_string(picture.width) + "x" +
                                std::to_string(picture.height) + " -i - '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), pipe);
    if (pclose(pipe) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The `width` × `height` part of `picture` whose top left corner is (`x`, `y`).
inline Picture crop(const Picture& picture, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x + width > picture.width || y + height > picture.height) {
        throw std::runtime_error("the part lies outside the picture");
    }
    Picture part{width, height, {}};
    part.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int row = y; row < y + height; ++row) {
        const auto from = picture.rgb.begin() + (static_cast<std::ptrdiff_t>(row) * picture.width + x) * 3;
        part.rgb.insert(part.rgb.end(), from, from + static_cast<std::ptrdiff_t>(width) * 3);
    }
    return part;
}

// How two pictures of the same size differ: the share of pixels where some
// channel differs by more than `tolerance` (text smoothing and rounding may
// move a channel a little), and the largest channel difference.
struct Difference {
    double share = 1;
    int largest = 255;
};

inline Difference difference(const Picture& a, const Picture& b, int tolerance = 24) {
    if (a.width != b.width || a.height != b.height) return {};
    Difference result{0, 0};
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        int most = 0;
        for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a.rgb[i + c] - b.rgb[i + c]));
        result.largest = std::max(result.largest, most);
        if (most > tolerance) ++differing;
    }
    result.share = a.rgb.empty() ? 0 : static_cast<double>(differing) / static_cast<double>(a.rgb.size() / 3);
    return result;
}

// A picture of where `a` and `b` differ: `a` dimmed, differing pixels red.
inline Picture difference_picture(const Picture& a, const Picture& b, int tolerance = 24) {
    Picture out = a;
    for (std::size_t i = 0; i + 2 < out.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        int most = 0;
        for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a.rgb[i + c] - b.rgb[i + c]));
        if (most > tolerance) {
            out.rgb[i] = 255;
            out.rgb[i + 1] = 0;
            out.rgb[i + 2] = 0;
        } else {
            for (std::size_t c = 0; c < 3; ++c) out.rgb[i + c] = static_cast<unsigned char>(out.rgb[i + c] / 3);
        }
    }
    return out;
}

}  // namespace e2e
