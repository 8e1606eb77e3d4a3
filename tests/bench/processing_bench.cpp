// Figures for processing a two-sided call: clean-up speed as a multiple of
// real time, transcription throughput (seconds of recording per second of
// work, both tracks one after the other), word error rate on a fixed
// espeak-ng script, and the peak resident memory of preparing a transcript
// for a 10- and a 60-minute call.
//
// Run: build/tests/bench_processing_bench [--benchmark_filter=...]
#include "core/cleanup/cleanup.h"
#include "core/workspace/processing.h"
#include "processing/audio_fixtures.h"
#include "processing/speech_fixtures.h"
#include "recorder/operations.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fixtures::Samples;

// Builds an artificial interview from two fixed scripts, writes it as raw track files and measures
// the processing stages on them. conversation places spoken sentences on two tracks and records
// the words it placed; call_folder turns the tracks into files, optionally with echo. Each
// benchmark makes its folder outside the timed loop and removes it at the end. Transcription needs
// the cleaned tracks, so prepare runs before it, and its words are compared with the script after
// both went through words_of.
const std::vector<std::string> kInterviewer = {
    "Thank you for joining us today.",
    "Tell me about the last project you worked on.",
    "What was the hardest problem you solved there?",
    "How did you work with the rest of the team?",
    "Why do you want to join our company?",
    "Describe a time when a deadline was at risk.",
    "What would you change about your current role?",
    "How do you decide what to work on first?",
    "Do you have any questions for us?",
    "We will get back to you next week.",
};
// Entry i follows entry i of the interviewer. Numbers are spelled without digits in both lists,
// because words_of drops digits and the script would lose words.
const std::vector<std::string> kCandidate = {
    "I moved our billing system to a new database.",
    "The hardest part was keeping the old service running.",
    "I met with the support team every morning.",
    "I like building tools that people use every day.",
    "We cut the scope and shipped the most important part first.",
    "I would spend more time on testing and less on meetings.",
    "I start with the work that blocks other people.",
    "How large is the team I would join?",
    "What does a normal week look like for the team?",
    "Thank you for your time today.",
};

// A conversation that alternates between the two sides, the other side
// silent meanwhile, as one time axis for both tracks.
struct Conversation {
    // Both have the same length, at 16000 samples per second, and zero is silence. The same index
    // is the same moment on both sides.
    Samples mic, call;
    std::vector<std::string> words;  // the script, in speaking order
};

std::vector<std::string> words_of(const std::string& sentence) {
    std::vector<std::string> out;
    std::string word;
    // The added space ends the last word; without it a sentence that stops on a letter would lose
    // that word.
    for (char c : sentence + " ") {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

Samples spoken(const std::string& sentence) {
    // Long calls repeat the same twenty sentences, so each is synthesised once and then copied
    // from here.
    static std::map<std::string, Samples> cache;
    auto it = cache.find(sentence);
    if (it != cache.end()) return it->second;
    const auto dir = fixtures::fresh_folder("bench-say");
    fixtures::speech_file(dir / "s.wav", {{0.0, sentence}}, 0.0);
    auto samples = fixtures::wav_samples(dir / "s.wav");
    fs::remove_all(dir);
    return cache[sentence] = samples;
}

Conversation conversation(double minutes) {
    Conversation c;
    // 10 minutes give 10 * 60 * 16000 = 9,600,000 samples for each track.
    const std::size_t total = static_cast<std::size_t>(minutes * 60 * 16000);
    c.mic.assign(total, 0);
    c.call.assign(total, 0);
    // Speech starts after half a second of silence.
    std::size_t at = 8000, turn = 0;
    for (;;) {
        const bool call_side = turn % 2 == 0;
        const auto& list = call_side ? kInterviewer : kCandidate;
        // Dividing by two gives both sides the same index in turn: turns 0 and 1 use entry 0,
        // turns 2 and 3 entry 1, and turn 20 starts again at entry 0.
        const auto& sentence = list[(turn / 2) % list.size()];
        const auto samples = spoken(sentence);
        // The only way out of the loop. A sentence that does not fit is left out completely, so
        // the word list never holds words that are missing from the audio.
        if (at + samples.size() >= total) break;
        auto& track = call_side ? c.call : c.mic;
        std::copy(samples.begin(), samples.end(), track.begin() + at);
        for (auto& w : words_of(sentence)) c.words.push_back(w);
        at += samples.size() + 12800;  // 0.8 s between turns
        ++turn;
    }
    return c;
}

// Writes the raw tracks; the microphone also hears the far side faintly
// (an echo 40 ms late), as on a laptop without headphones.
fs::path call_folder(const std::string& name, const Conversation& c, bool echo_leak) {
    const auto dir = fixtures::fresh_folder(name);
    Samples mic = c.mic;
    if (echo_leak) {
        // 640 samples at 16000 per second are the 40 ms.
        const auto echo = fixtures::delayed(c.call, 640, 0.3);
        for (std::size_t i = 0; i < mic.size(); ++i) {
            // The sum is an int, so it can pass the 16-bit range before it is clamped: 30000 +
            // 5000 becomes 32767 instead of wrapping to a negative sample.
            mic[i] = static_cast<std::int16_t>(std::clamp(mic[i] + echo[i], -32768, 32767));
        }
    }
    fixtures::write_file(dir / "mic.pcm", fixtures::bytes_of(mic));
    fixtures::write_file(dir / "call.pcm", fixtures::bytes_of(c.call));
    return dir;
}

// Counts the fewest word insertions, deletions and substitutions that turn a into b, keeping one
// row of the table. For "we cut" and "we shipped cut" the row goes from 0 1 2 3 to 1 0 1 2 and
// then 2 1 1 1, so the result is 1.
std::size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because it is the diagonal neighbour of the next
            // column.
            const std::size_t up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The recognised words of a transcript, line prefixes removed.
std::vector<std::string> transcript_words(const std::string& transcript) {
    std::vector<std::string> out;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        // The first ": " ends the prefix, so "[0s] Me: hello" leaves "hello" and a later colon in
        // the speech is kept.
        const auto colon = line.find(": ");
        for (auto& w : words_of(line.substr(colon + 2))) out.push_back(w);
    }
    return out;
}

void BM_CleanUp10MinuteCall(benchmark::State& state) {
    const auto c = conversation(10);
    const auto dir = call_folder("bench-cleanup", c, true);
    std::uint64_t chunks = 0;
    for (auto _ : state) chunks = cleanup::prepare(dir, true);
    state.counters["leaky_chunks"] = static_cast<double>(chunks);
    // The library divides the total by the elapsed time: three runs of 600 s of audio in 30 s of
    // work give 60.
    state.counters["x_real_time"] = benchmark::Counter(
        600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}
BENCHMARK(BM_CleanUp10MinuteCall)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_Transcribe10MinuteCall(benchmark::State& state) {
    const auto c = conversation(10);
    const auto dir = call_folder("bench-transcribe", c, true);
    // Outside the loop, so the transcription figure does not include clean-up.
    cleanup::prepare(dir, true);
    fixtures::write_file(dir / "job.json", R"({"kind":"call","locale":"en-US"})");
    std::string transcript;
    for (auto _ : state) transcript = recorder::transcribe(dir);
    const auto hypothesis = transcript_words(transcript);
    state.counters["recording_s_per_s"] = benchmark::Counter(
        600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Edits divided by script words, so 25 edits on 500 words are 5 percent. Inserted words count
    // too, so the figure can exceed 100.
    state.counters["WER_percent"] =
        100.0 * static_cast<double>(edit_distance(c.words, hypothesis)) / c.words.size();
    // Counts separators plus one: three lines joined by two newlines give 3.
    state.counters["lines"] =
        static_cast<double>(std::count(transcript.begin(), transcript.end(), '\n') + 1);
    state.counters["script_words"] = static_cast<double>(c.words.size());
    fs::remove_all(dir);
}
BENCHMARK(BM_Transcribe10MinuteCall)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Peak resident memory of a child that prepares the transcript of a whole
// call (clean-up with echo removal, transcription, deletion, summary).
void BM_PeakMemoryOfPreparingATranscript(benchmark::State& state) {
    const double minutes = static_cast<double>(state.range(0));
    fs::path dir;
    {
        // Only the files remain: the child must not inherit the tracks.
        const auto c = conversation(minutes);
        dir = call_folder("bench-memory-" + std::to_string(state.range(0)), c, true);
    }
    ::malloc_trim(0);
    long peak_kb = 0;
    for (auto _ : state) {
        // Peak memory is a high-water mark that never falls within a process, so the 10- and
        // 60-minute calls each need a process of their own.
        const pid_t child = ::fork();
        if (child == 0) {
            nlohmann::json job = {{"kind", "call"}, {"warning", ""}, {"echoCleanup", true}};
            fixtures::write_file(dir / "job.json", job.dump());
            try {
                workspace::prepare_transcript(dir, job, false);
            } catch (const std::exception& e) {
                // stderr is unbuffered, so the message gets out although _exit flushes nothing.
                // _exit also keeps the child from running the exit handlers it inherited from the
                // benchmark process.
                std::fprintf(stderr, "prepare_transcript: %s\n", e.what());
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        // wait4 reports the usage of this one child, whereas getrusage for children would give the
        // largest of all those waited for so far.
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("child failed");
        peak_kb = usage.ru_maxrss;
    }
    // Linux reports ru_maxrss in kilobytes, so 512000 shows as 500.
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["recording_min"] = minutes;
    fs::remove_all(dir);
}
// The arguments are minutes of recording, read through range(0). Comparing the two shows how the
// peak grows with the length of the call.
BENCHMARK(BM_PeakMemoryOfPreparingATranscript)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
