#include "core/workspace/note_file.h"

#include "core/workspace/folders.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace workspace {

namespace fs = std::filesystem;

namespace {

// Header and index boxes are small; anything larger is not a note's.
constexpr std::uint64_t kMaxIndexBox = 16u << 20;

// Big-endian fields of one box body, read front to back; a read past the
// end marks the reader failed and yields 0.
class Fields {
  public:
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t take(std::size_t width) {
        if (bytes_.size() - at_ < width) {
            failed_ = true;
            at_ = bytes_.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes_[at_ + i];
        at_ += width;
        return value;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }
    void skip(std::size_t width) { take(width); }
    bool failed() const { return failed_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

struct Box {
    std::string_view type;
    std::uint64_t start = 0;   // of the header
    std::uint64_t header = 0;  // its length: 8, or 16 with a 64-bit size
    std::uint64_t size = 0;    // of the whole box
    std::uint64_t end() const { return start + size; }
};

// The box whose header begins at `at` in `bytes` (the first `available`
// bytes of a space of `limit` bytes). False when the header is not all
// there or is malformed.
bool box_at(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t limit,
            Box& box) {
    if (bytes.size() < at + 8) return false;
    Fields fields(bytes.subspan(at));
    const std::uint64_t size = fields.u32();
    box.type = std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    box.start = at;
    box.header = 8;
    box.size = size;
    if (size == 1) {
        fields.skip(4);
        box.size = fields.u64();
        if (fields.failed()) return false;
        box.header = 16;
    } else if (size == 0) {
        box.size = limit - at;  // up to the end of what holds it
    }
    return box.size >= box.header;
}

// The boxes directly inside a box body held in memory.
std::vector<Box> children(std::span<const std::uint8_t> body) {
    std::vector<Box> found;
    Box box;
    for (std::uint64_t at = 0; at < body.size() && box_at(body, at, body.size(), box);
         at = box.end()) {
        if (box.end() > body.size()) break;
        found.push_back(box);
    }
    return found;
}

std::span<const std::uint8_t> body_of(std::span<const std::uint8_t> bytes, const Box& box) {
    return bytes.subspan(box.start + box.header, box.size - box.header);
}

// The first box of `type` along a path of nested boxes, as its body.
std::optional<std::span<const std::uint8_t>> find(std::span<const std::uint8_t> body,
                                                  std::initializer_list<std::string_view> path) {
    for (std::string_view type : path) {
        bool found = false;
        for (const Box& box : children(body)) {
            if (box.type == type) {
                body = body_of(body, box);
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return body;
}

// What the header (`moov`) tells about the fragments that follow.
struct Movie {
    std::uint32_t timescale = 0;         // ticks per second of the audio track
    std::uint32_t default_duration = 0;  // of a sample, unless a fragment says
};

std::optional<Movie> read_movie(std::span<const std::uint8_t> moov) {
    Movie movie;
    auto mdhd = find(moov, {"trak", "mdia", "mdhd"});
    auto trex = find(moov, {"mvex", "trex"});
    if (!mdhd || !trex) return std::nullopt;  // not fragmented
    Fields header(*mdhd);
    const auto version = header.take(1);
    header.skip(3);                      // flags
    header.skip(version == 1 ? 16 : 8);  // creation and modification times
    movie.timescale = header.u32();
    Fields defaults(*trex);
    defaults.skip(4 + 4 + 4);  // version and flags, track, description index
    movie.default_duration = defaults.u32();
    if (header.failed() || defaults.failed() || movie.timescale == 0) return std::nullopt;
    return movie;
}

// The ticks of all samples that a fragment header (`moof`) lists.
std::optional<std::uint64_t> fragment_ticks(std::span<const std::uint8_t> moof,
                                            const Movie& movie) {
    std::uint64_t ticks = 0;
    for (const Box& traf : children(moof)) {
        if (traf.type != "traf") continue;
        const auto body = body_of(moof, traf);
        std::uint64_t default_duration = movie.default_duration;
        if (auto tfhd = find(body, {"tfhd"})) {
            Fields fields(*tfhd);
            const std::uint32_t flags = fields.u32() & 0xffffff;
            fields.skip(4);                 // track
            if (flags & 0x01) fields.skip(8);  // base data offset
            if (flags & 0x02) fields.skip(4);  // sample description index
            if (flags & 0x08) default_duration = fields.u32();
            if (fields.failed()) return std::nullopt;
        }
        for (const Box& run : children(body)) {
            if (run.type != "trun") continue;
            Fields fields(body_of(body, run));
            const std::uint32_t flags = fields.u32() & 0xffffff;
            const std::uint32_t count = fields.u32();
            if (flags & 0x01) fields.skip(4);  // data offset
            if (flags & 0x04) fields.skip(4);  // first sample's flags
            if (!(flags & 0x100)) {
                ticks += std::uint64_t{count} * default_duration;
            } else {
                for (std::uint32_t i = 0; i < count && !fields.failed(); ++i) {
                    ticks += fields.u32();
                    for (std::uint32_t field : {0x200u, 0x400u, 0x800u}) {
                        if (flags & field) fields.skip(4);
                    }
                }
            }
            if (fields.failed()) return std::nullopt;
        }
    }
    return ticks;
}

}  // namespace

std::optional<double> mend_note(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code code;
    const std::uint64_t size = fs::file_size(file, code);
    if (!in || code) return std::nullopt;

    // The top-level boxes, one header at a time: only the small index boxes
    // are read whole, the audio is skipped.
    std::optional<Movie> movie;
    // A fragment header waits for its audio box; `whole` is where the last
    // whole fragment (or the header) ends.
    bool waiting = false;
    std::uint64_t ticks = 0, waiting_ticks = 0, whole = 0;
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t at = 0; at < size;) {
        std::uint8_t head[16] = {};
        const auto wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(16, size - at));
        if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(reinterpret_cast<char*>(head), wanted)) {
            return std::nullopt;
        }
        Box box;
        const std::span<const std::uint8_t> header(head, static_cast<std::size_t>(wanted));
        if (!box_at(header, 0, size - at, box)) break;  // cut inside a header
        box.start = at;
        if (box.size > size - at) break;  // cut inside this box
        const std::string type(box.type);
        if (type == "moov" || type == "moof") {
            if (box.size > kMaxIndexBox) return std::nullopt;
            bytes.resize(static_cast<std::size_t>(box.size - box.header));
            in.seekg(static_cast<std::streamoff>(at + box.header));
            if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
                return std::nullopt;
            }
        }
        if (type == "moov") {
            movie = read_movie(bytes);
            if (!movie) return std::nullopt;
            whole = box.end();
        } else if (type == "moof") {
            if (!movie) return std::nullopt;
            const auto fragment = fragment_ticks(bytes, *movie);
            if (!fragment) return std::nullopt;
            waiting = true;
            waiting_ticks = *fragment;
        } else if (type == "mdat" && waiting) {
            ticks += waiting_ticks;
            waiting = false;
            whole = box.end();
        } else if (!waiting) {
            whole = box.end();  // the file type, the closing index, padding
        }
        at = box.end();
    }
    if (!movie) return std::nullopt;
    if (whole < size && ::truncate(file.c_str(), static_cast<off_t>(whole)) != 0) {
        throw fs_failure(errno);
    }
    return static_cast<double>(ticks) / movie->timescale;
}

}  // namespace workspace
