#include "recorder/speech/side_by_side.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "recorder/operations.h"
#include "recorder/speech/audio_decoder.h"
#include "recorder/speech/decoder_processes.h"
#include "recorder/speech/locales.h"
#include "recorder/speech/voice_activity.h"

namespace recorder::speech {

namespace {

// The work stays under this much memory (PSS: pages shared between
// processes counted once), whatever the number of cores.
constexpr unsigned kMemoryLimitMb = 256;
// What the work holds besides its decoders at its peak: this side's share of
// the libraries and the files' audio on its way to the decoders.
constexpr unsigned kWorkMb = 40;
// The model, loaded once by the worker and shared by all its decoders: the
// language model, the dictionary and the acoustic model.
constexpr unsigned kModelMb = 105;
// What one decoder adds at its peak, measured on a long call: the pages of
// the model's tables its search writes to, and the search itself, which
// grows with a piece's length.
constexpr unsigned kDecoderMb = 25;
constexpr unsigned kMaxDecoders = (kMemoryLimitMb - kWorkMb - kModelMb) / kDecoderMb;
static_assert(kMaxDecoders >= 1);
// Pieces cut but not yet taken by a decoder, per decoder: enough to keep
// every decoder busy, few enough that memory does not follow the length.
constexpr std::size_t kWaitingPerDecoder = 2;

// Thrown into the audio decoder to end a file's cutting once the work was
// abandoned; not an error of that file.
struct Abandoned {};

struct Piece {
    std::size_t file = 0;
    std::size_t index = 0;  // within its file
    Utterance speech;
};

class Work {
  public:
    Work(std::size_t files, std::size_t capacity, std::string locale, unsigned decoders)
        : capacity_(capacity),
          locale_(std::move(locale)),
          decoders_(decoders),
          errors_(files),
          phrases_(files),
          cutting_(files) {}

    // The decoder processes, started when the first piece needs them.
    DecoderProcesses& processes() {
        std::lock_guard lock(start_);
        if (!processes_) {
            auto started = std::make_unique<DecoderProcesses>(locale_, decoders_);
            std::lock_guard work_lock(mutex_);
            processes_ = std::move(started);
            // Abandoned while it started: it ends at once.
            if (abandoned_) processes_->stop();
        }
        return *processes_;
    }

    // A file's cutter hands over a piece; waits while the decoders are
    // behind. False when the work was abandoned.
    bool put(Piece piece) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return abandoned_ || waiting_.size() < capacity_; });
        if (abandoned_) return false;
        waiting_.push_back(std::move(piece));
        ready_.notify_one();
        return true;
    }

    // The next piece for a decoder; none once every file is cut and taken.
    std::optional<Piece> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return abandoned_ || !waiting_.empty() || cutting_ == 0; });
        if (abandoned_ || waiting_.empty()) return std::nullopt;
        Piece piece = std::move(waiting_.front());
        waiting_.pop_front();
        room_.notify_one();
        return piece;
    }

    void file_cut() {
        std::lock_guard lock(mutex_);
        --cutting_;
        ready_.notify_all();
    }

    void recognized(const Piece& piece, std::vector<Phrase> phrases) {
        std::lock_guard lock(mutex_);
        phrases_[piece.file][piece.index] = std::move(phrases);
    }

    // Records a failure (of file `file`, or of the recogniser when none) and
    // stops all work.
    void fail(std::optional<std::size_t> file, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        auto& slot = file ? errors_[*file] : recognizer_error_;
        if (!slot) slot = error;
        abandoned_ = true;
        // Decoders still busy with a piece end now rather than finish it.
        if (processes_) processes_->stop();
        ready_.notify_all();
        room_.notify_all();
    }

    // After every thread has ended.
    std::vector<std::map<std::size_t, std::vector<Phrase>>>& result() {
        for (auto& error : errors_) {
            if (error) std::rethrow_exception(error);
        }
        if (recognizer_error_) std::rethrow_exception(recognizer_error_);
        return phrases_;
    }

  private:
    std::mutex start_;  // held while the decoders start; taken before mutex_
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    const std::size_t capacity_;
    const std::string locale_;
    const unsigned decoders_;
    std::unique_ptr<DecoderProcesses> processes_;  // ended last, after every thread
    std::deque<Piece> waiting_;
    std::vector<std::exception_ptr> errors_;
    std::exception_ptr recognizer_error_;
    std::vector<std::map<std::size_t, std::vector<Phrase>>> phrases_;
    std::size_t cutting_;
    bool abandoned_ = false;
};

void cut(Work& work, std::size_t file, const std::filesystem::path& path) {
    try {
        std::size_t index = 0;
        bool going = true;
        VoiceActivity activity([&](Utterance&& u) {
            if (going) going = work.put(Piece{file, index++, std::move(u)});
        });
        decode_mono16k(path, [&](std::span<const std::int16_t> samples) {
            if (!going) throw Abandoned{};
            activity.push(samples);
        });
        activity.finish();
    } catch (const Abandoned&) {
    } catch (...) {
        work.fail(file, std::current_exception());
    }
    work.file_cut();
}

void decode(Work& work, unsigned decoder) {
    try {
        while (auto piece = work.take()) {
            work.recognized(*piece, work.processes().recognize(decoder, piece->speech));
        }
    } catch (...) {
        work.fail(std::nullopt, std::current_exception());
    }
}

}  // namespace

unsigned cores_available() {
    // The cores this thread may run on: fewer than the machine's when the
    // program was started with a CPU affinity (taskset, a container's cpuset).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned default_decoders() {
    return std::clamp(cores_available(), 1u, kMaxDecoders);
}

std::vector<Segment> transcribe_side_by_side(const std::vector<SpeakerFile>& files,
                                             const std::string& locale, unsigned decoders) {
    require_supported_locale(locale);
    decoders = std::max(decoders, 1u);
    Work work(files.size(), kWaitingPerDecoder * decoders, locale, decoders);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < files.size(); ++i) {
            threads.emplace_back([&work, i, &files] { cut(work, i, files[i].file); });
        }
        for (unsigned i = 0; i < decoders; ++i) {
            threads.emplace_back([&work, i] { decode(work, i); });
        }
    }
    auto& phrases = work.result();
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (auto& [index, list] : phrases[i]) {
            for (auto& phrase : list) {
                segments.push_back({phrase.start, files[i].speaker + ": " + phrase.text});
            }
        }
    }
    return segments;
}

}  // namespace recorder::speech
