// A voice note cut short at any byte after one of its fragments, as a kill
// mid-write leaves it: once mended it decodes up to that fragment, exactly
// as the whole note does there, and its length is what it plays.
#include "core/workspace/note_file.h"
#include "processing/audio_fixtures.h"
#include "processing/note_fixtures.h"
#include "recorder/speech/audio_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;

std::vector<std::int16_t> decoded(const fs::path& file) {
    std::vector<std::int16_t> out;
    recorder::speech::decode_mono16k(
        file, [&](std::span<const std::int16_t> run) { out.insert(out.end(), run.begin(), run.end()); });
    return out;
}

// One AAC frame at the note's rate: the last frame of a file is padded to it.
constexpr double kFrameSeconds = 1024.0 / fixtures::kNoteRate;
// The resampler's filter reaches this far back from the end of a cut file.
constexpr std::size_t kResamplerTail = 64;

class CutNote : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = fixtures::fresh_folder("cut-note");
        whole_ = dir_ / "whole.m4a";
        fixtures::write_note(whole_,
                             fixtures::note_speech(dir_, {{0.2, "Tell me about the last project you worked on."},
                                                          {0.4, "I moved our billing system to a new database."}}),
                             true);
        reference_ = decoded(whole_);
        boxes_ = fixtures::top_boxes(whole_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // The first `bytes` bytes of the whole note.
    static fs::path cut_at(std::uintmax_t bytes) {
        const fs::path cut = dir_ / "cut.m4a";
        fs::copy_file(whole_, cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, bytes);
        return cut;
    }

    // Where the last fragment that lies wholly in the first `bytes` bytes ends.
    static std::uintmax_t whole_fragments_end(std::uintmax_t bytes) {
        std::uintmax_t end = 0;
        for (const auto& box : boxes_) {
            if (box.end > bytes) break;
            if (box.type != "moof") end = box.end;
        }
        return end;
    }

    static inline fs::path dir_, whole_;
    static inline std::vector<std::int16_t> reference_;
    static inline std::vector<fixtures::TopBox> boxes_;
};

TEST_F(CutNote, IsWrittenAsAHeaderAndFragmentsOfHalfASecond) {
    ASSERT_GE(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[0].type, "ftyp");
    EXPECT_EQ(boxes_[1].type, "moov");
    std::size_t fragments = 0;
    for (std::size_t i = 2; i < boxes_.size(); ++i) {
        if (boxes_[i].type != "moof") continue;
        ++fragments;
        ASSERT_LT(i + 1, boxes_.size());
        EXPECT_EQ(boxes_[i + 1].type, "mdat");
    }
    const double seconds = double(reference_.size()) / recorder::speech::RATE;
    EXPECT_GE(double(fragments), std::floor(2 * seconds)) << seconds << " s";
    EXPECT_LE(double(fragments), std::ceil(2 * seconds) + 1) << seconds << " s";
}

TEST_F(CutNote, AWholeNoteIsLeftAsItIsAndGivesItsLength) {
    const fs::path copy = dir_ / "copy.m4a";
    fs::copy_file(whole_, copy, fs::copy_options::overwrite_existing);
    const auto seconds = workspace::mend_note(copy);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_EQ(fs::file_size(copy), fs::file_size(whole_));
    EXPECT_NEAR(*seconds, double(reference_.size()) / recorder::speech::RATE, kFrameSeconds);
}

TEST_F(CutNote, CutAnywhereAfterAFragmentItDecodesUpToThatFragment) {
    // Every box edge and the bytes around it and in its middle, and a spread
    // of arbitrary bytes.
    std::set<std::uintmax_t> cuts;
    const std::uintmax_t size = fs::file_size(whole_);
    for (const auto& box : boxes_) {
        if (box.type != "moof" && box.type != "mdat") continue;
        for (std::uintmax_t at : {box.start, box.start + 1, box.start + 7, box.start + 8,
                                  (box.start + box.end) / 2, box.end - 1}) {
            cuts.insert(at);
        }
    }
    for (std::uintmax_t at = boxes_[1].end; at < size; at += 997) cuts.insert(at);
    auto first_audio = std::find_if(boxes_.begin(), boxes_.end(),
                                    [](const auto& box) { return box.type == "mdat"; });
    ASSERT_NE(first_audio, boxes_.end());
    const std::uintmax_t first_fragment_end = first_audio->end;

    for (std::uintmax_t at : cuts) {
        if (at < first_fragment_end) continue;
        SCOPED_TRACE("cut after " + std::to_string(at) + " of " + std::to_string(size) + " bytes");
        const fs::path cut = cut_at(at);
        const auto seconds = workspace::mend_note(cut);
        ASSERT_TRUE(seconds.has_value());
        EXPECT_EQ(fs::file_size(cut), whole_fragments_end(at));

        const auto audio = decoded(cut);
        EXPECT_NEAR(double(audio.size()) / recorder::speech::RATE, *seconds, kFrameSeconds);
        ASSERT_LE(audio.size(), reference_.size());
        ASSERT_GT(audio.size(), kResamplerTail);
        const std::size_t same = audio.size() - kResamplerTail;
        EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + same, reference_.begin()))
            << "the audio up to the cut differs from the whole note's";
    }
}

TEST_F(CutNote, DamagedHeadersAreReadWithinTheirBytes) {
    // Bytes changed at random in the header and the first fragments: the
    // reader may refuse the file or cut it, but reads nothing outside it
    // (run under AddressSanitizer).
    const std::string bytes = fixtures::read_file(whole_);
    const std::size_t span = std::min<std::size_t>(bytes.size(), boxes_[1].end + 2048);
    std::mt19937 random(23);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = bytes;
        for (int i = 0; i < 4; ++i) {
            damaged[random() % span] = static_cast<char>(random() & 0xff);
        }
        const fs::path file = dir_ / "damaged.m4a";
        fixtures::write_file(file, damaged);
        const auto seconds = workspace::mend_note(file);
        if (seconds) {
            EXPECT_GE(*seconds, 0.0);
        }
        EXPECT_LE(fs::file_size(file), bytes.size());
    }
}

TEST_F(CutNote, AFileOfAnotherKindIsNotTouched) {
    // A plain MP4 (one index at the end) and bytes that are no MP4 at all.
    const fs::path plain = dir_ / "plain.m4a";
    fixtures::speech_file(plain, {{0.2, "Thank you for joining us today."}});
    const fs::path other = dir_ / "other.m4a";
    fixtures::write_file(other, std::string(5000, 'x'));
    for (const fs::path& file : {plain, other}) {
        const std::string before = fixtures::read_file(file);
        EXPECT_FALSE(workspace::mend_note(file).has_value()) << file;
        EXPECT_EQ(fixtures::read_file(file), before) << file;
    }
    EXPECT_FALSE(workspace::mend_note(dir_ / "missing.m4a").has_value());
}

}  // namespace
