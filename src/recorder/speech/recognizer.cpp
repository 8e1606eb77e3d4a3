#include "recorder/speech/recognizer.h"

#include "recorder/operations.h"
#include "recorder/speech/audio_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#ifndef PM_POCKETSPHINX_MODELDIR
#define PM_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace recorder::speech {

namespace {

constexpr int FRAMES_PER_SECOND = 100;
// A pause between words this long (in recogniser frames) starts a new phrase.
constexpr int PHRASE_PAUSE_FRAMES = 50;

struct DecoderFreer {
    void operator()(ps_decoder_t* ps) const { ps_free(ps); }
};

// A faint, fixed noise floor (about -50 dBFS). The recogniser's front end
// misreads exact digital silence, which call audio is full of.
class NoiseFloor {
  public:
    explicit NoiseFloor(std::uint64_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}

    void add(std::vector<std::int16_t>& samples) {
        for (auto& s : samples) {
            // Sum of four uniform values: close enough to Gaussian, RMS ~100.
            double sum = 0;
            for (int i = 0; i < 4; ++i) sum += next() - 0.5;
            const double value = s + sum * 173.0;
            s = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }

  private:
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }
    std::uint64_t state_;
};

bool filler(const char* word) {
    return word[0] == '<' || word[0] == '[' || word[0] == '+' || std::strcmp(word, "") == 0;
}

// "read(2)" -> "read": alternative pronunciations carry a suffix.
std::string plain_word(const char* word) {
    std::string text(word);
    auto paren = text.find('(');
    if (paren != std::string::npos && paren > 0) text.resize(paren);
    return text;
}

}  // namespace

struct Recognizer::Impl {
    std::unique_ptr<ps_decoder_t, DecoderFreer> ps;

    void recognize(Utterance&& utterance, std::vector<Phrase>& out) {
        // The noise depends on the piece alone, like everything else here.
        NoiseFloor(utterance.first_sample).add(utterance.samples);
        if (ps_start_utt(ps.get()) < 0) throw Failure("Speech recognition failed to start.");
        if (ps_process_raw(ps.get(), utterance.samples.data(), utterance.samples.size(), FALSE,
                           TRUE) < 0) {
            ps_end_utt(ps.get());
            throw Failure("Speech recognition failed.");
        }
        if (ps_end_utt(ps.get()) < 0) throw Failure("Speech recognition failed.");
        const double offset = static_cast<double>(utterance.first_sample) / RATE;
        int last_end = -PHRASE_PAUSE_FRAMES;
        bool open = false;
        for (ps_seg_t* seg = ps_seg_iter(ps.get()); seg != nullptr; seg = ps_seg_next(seg)) {
            const char* word = ps_seg_word(seg);
            int start = 0, end = 0;
            ps_seg_frames(seg, &start, &end);
            if (word == nullptr || filler(word)) continue;
            if (!open || start - last_end >= PHRASE_PAUSE_FRAMES) {
                out.push_back(Phrase{offset + static_cast<double>(start) / FRAMES_PER_SECOND, {}});
                open = true;
            } else {
                out.back().text += ' ';
            }
            out.back().text += plain_word(word);
            last_end = end;
        }
    }
};

Recognizer::Recognizer(const std::string& locale) : impl_(std::make_unique<Impl>()) {
    require_supported_locale(locale);
    // The library logs through one process-wide file; a decoder made with
    // a log file of its own would replace (and close) it under decoders
    // running on other threads. Its log is silenced once instead.
    static std::once_flag silenced;
    std::call_once(silenced, [] { err_set_logfp(nullptr); });
    const std::string dir = PM_POCKETSPHINX_MODELDIR "/en-us";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE,                        //
                                   "-hmm", (dir + "/en-us").c_str(),                //
                                   "-lm", (dir + "/en-us.lm.bin").c_str(),          //
                                   "-dict", (dir + "/cmudict-en-us.dict").c_str(),  //
                                   "-remove_silence", "no", nullptr);
    if (config == nullptr) throw Failure("The speech model could not be configured.");
    impl_->ps.reset(ps_init(config));
    cmd_ln_free_r(config);
    if (!impl_->ps) throw Failure("The speech model could not be loaded from " + dir + ".");
}

Recognizer::~Recognizer() = default;

std::vector<Phrase> Recognizer::recognize(Utterance piece) {
    // Every piece starts from the same state: the decoder keeps its channel
    // estimates (noise level) across the utterances of one stream, so each
    // piece is a stream of its own. Otherwise a piece's text would depend on
    // what this decoder recognised before.
    if (ps_start_stream(impl_->ps.get()) < 0) {
        throw Failure("Speech recognition failed to start.");
    }
    std::vector<Phrase> phrases;
    impl_->recognize(std::move(piece), phrases);
    return phrases;
}

}  // namespace recorder::speech
