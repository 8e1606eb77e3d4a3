// Measures the program's audio work next to its floor, for scripts/bench.
// Each subcommand prints "key value" lines on standard output.
//
//   cleanup SECONDS   clean-up of a fixed echo fixture (a two-sided call of
//                     SECONDS with the far side leaking into the microphone
//                     40 ms late): wall and CPU time of cleanup::prepare, of
//                     the bare canceller with the same settings, and the
//                     echo each removed.
//   call-fixture FOLDER SECONDS
//                     writes mic.wav, call.wav and job.json of a two-sided
//                     call of SECONDS: spoken sentences taking turns; and
//                     what each side said, as mic.ref and call.ref.
//   transcribe FOLDER DECODERS
//                     the program's transcription of FOLDER (0 decoders:
//                     as many as the program chooses), and its word error
//                     per side against the fixture's references.
//   capture FOLDER SECONDS SERVER_PID
//                     records a call for SECONDS (after the first audio of
//                     both sides) with the program's recorder: its own CPU
//                     time and the sound server's over that time, and how
//                     far the microphone track lies from the call track when
//                     both sides carry the same sound.
//   plain FOLDER      the floor: PocketSphinx as it comes, one decoder per
//                     track (mic.wav and call.wav side by side, each on a
//                     thread of its own at the priority of the program's
//                     decoders), cutting utterances where its own voice
//                     detector hears silence; and its word error per side.
#include "core/cleanup/cleanup.h"
#include "recorder/operations.h"
#include "recorder/pm_audio.h"
#include "recorder/speech/side_by_side.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Samples = std::vector<std::int16_t>;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Speech-like sound: low-passed noise in syllables of varying loudness.
void syllables(Samples& out, std::size_t from, std::size_t to, std::mt19937& rng, double peak) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 1);
    double low = 0;
    for (std::size_t at = from; at < to;) {
        const auto length = static_cast<std::size_t>((0.08 + 0.22 * unit(rng)) * 16000);
        const auto gap = static_cast<std::size_t>((0.03 + 0.15 * unit(rng)) * 16000);
        const double loudness = peak * (0.3 + 0.7 * unit(rng));
        for (std::size_t i = 0; i < length && at < to; ++i, ++at) {
            low = 0.7 * low + 0.3 * noise(rng);
            out[at] = static_cast<std::int16_t>(
                std::clamp(loudness * std::sin(M_PI * double(i) / double(length)) * low, -32000.0,
                           32000.0));
        }
        at += gap;
    }
}

struct EchoFixture {
    Samples call, mic;
    Samples echo_only;  // 1 where only the far side talks (after a warm-up)
};

// A call that takes turns in whole seconds: the far side 3-8 s, then the
// user 2-5 s. The microphone hears the far side 40 ms late at a third of its
// level, with a weaker reflection 15 ms after that, over a faint noise
// floor. Echo removal is measured on the far side's turns after the first
// ten seconds, where the microphone carries nothing but the echo.
EchoFixture echo_fixture(double seconds) {
    const auto total = static_cast<std::size_t>(seconds) * 16000;
    EchoFixture f{Samples(total, 0), Samples(total, 0), Samples(total, 0)};
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> far_turn(3, 8), near_turn(2, 5);
    Samples own(total, 0);
    bool far = true;
    for (std::size_t at = 0; at < total; far = !far) {
        const std::size_t end = std::min(total, at + (far ? far_turn(rng) : near_turn(rng)) * 16000);
        if (far) {
            syllables(f.call, at, end, rng, 8000);
            if (at >= 10 * 16000) std::fill(f.echo_only.begin() + at, f.echo_only.begin() + end, 1);
        } else {
            syllables(own, at, end, rng, 6000);
        }
        at = end;
    }
    constexpr std::size_t delay = 640;
    std::normal_distribution<double> noise(0, 10);
    for (std::size_t i = 0; i < total; ++i) {
        double v = own[i] + noise(rng);
        if (i >= delay) v += 0.33 * f.call[i - delay];
        if (i >= delay + 240) v += 0.12 * f.call[i - delay - 240];
        f.mic[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return f;
}

void write_pcm(const fs::path& path, const Samples& samples) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 2));
}

Samples read_wav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    Samples out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

// Echo removed where only the far side talks, in dB.
double removed_db(const EchoFixture& f, const Samples& cleaned) {
    double before = 0, after = 0;
    for (std::size_t i = 0; i < f.mic.size() && i < cleaned.size(); ++i) {
        if (!f.echo_only[i]) continue;
        before += double(f.mic[i]) * f.mic[i];
        after += double(cleaned[i]) * cleaned[i];
    }
    return 10 * std::log10(before / std::max(after, 1.0));
}

struct Run {
    double wall = 0, cpu = 0, removed_db = 0;
};

// The canceller alone over every frame, the far side two frames ahead as
// the clean-up feeds it.
Run bare_canceller(const EchoFixture& fixture, std::optional<int> delay) {
    constexpr std::size_t F = cleanup::FRAME_SAMPLES;
    Run run{wall_seconds(), cpu_seconds()};
    Samples out(fixture.mic.size(), 0);
    {
        cleanup::EchoCanceller canceller(delay);
        const std::span<const std::int16_t> call(fixture.call), mic(fixture.mic);
        const std::size_t frames = mic.size() / F;
        for (std::size_t i = 0; i < 2 && i < frames; ++i)
            canceller.render(call.subspan(i * F).first<F>());
        for (std::size_t i = 0; i < frames; ++i) {
            if (i + 2 < frames) canceller.render(call.subspan((i + 2) * F).first<F>());
            canceller.capture(mic.subspan(i * F).first<F>(), std::span(out).subspan(i * F).first<F>());
        }
    }
    run.wall = wall_seconds() - run.wall;
    run.cpu = cpu_seconds() - run.cpu;
    run.removed_db = removed_db(fixture, out);
    return run;
}

int cleanup_figures(double seconds) {
    const auto fixture = echo_fixture(seconds);
    const auto folder = fs::temp_directory_path() / ("pm-bench-cleanup-" + std::to_string(getpid()));
    fs::create_directories(folder);
    write_pcm(folder / "mic.pcm", fixture.mic);
    write_pcm(folder / "call.pcm", fixture.call);

    // The program: the whole clean-up of the recording's folder.
    double wall = wall_seconds(), cpu = cpu_seconds();
    const auto chunks = cleanup::prepare(folder, true);
    wall = wall_seconds() - wall;
    cpu = cpu_seconds() - cpu;
    const double program_db = removed_db(fixture, read_wav(folder / "mic.wav"));

    // The floor: the bare canceller over every frame with the settings the
    // program chose; and with the settings it used before it looked for the
    // delay (none given), for the echo removed then.
    const auto delay = cleanup::echo_delay(folder);
    const auto bare = bare_canceller(fixture, delay);
    const auto before = bare_canceller(fixture, std::nullopt);
    fs::remove_all(folder);

    std::printf("audio_seconds %.1f\n", seconds);
    std::printf("echo_delay_ms %d\n", delay ? *delay : -1);
    std::printf("leaky_chunks %llu\n", static_cast<unsigned long long>(chunks));
    std::printf("program_wall %.4f\nprogram_cpu %.4f\nprogram_removed_db %.2f\n", wall, cpu,
                program_db);
    std::printf("bare_wall %.4f\nbare_cpu %.4f\nbare_removed_db %.2f\n", bare.wall, bare.cpu,
                bare.removed_db);
    std::printf("undelayed_wall %.4f\nundelayed_cpu %.4f\nundelayed_removed_db %.2f\n",
                before.wall, before.cpu, before.removed_db);
    return 0;
}

// CPU seconds a process has run, from /proc.
double process_cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
        if (i == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string audio(RecorderOp op, const std::string& text) {
    std::unique_ptr<char, decltype(&std::free)> r(pm_audio(static_cast<int32_t>(op), text.c_str()),
                                                  &std::free);
    return r ? r.get() : "<null>";
}

Samples read_pcm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    Samples out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// The lag (in samples, positive: the microphone later) at which the two
// tracks match best over a few seconds in the middle, and the match's
// correlation.
std::pair<long, double> lag_between(const Samples& call, const Samples& mic) {
    constexpr long kMaxLag = 8000;  // 500 ms: more than a capture block
    const std::size_t length = std::min(call.size(), mic.size());
    if (length < 16000 * 4) return {0, 0};
    const std::size_t from = length / 2 - 16000, to = length / 2 + 16000;
    long best = 0;
    double best_value = -1;
    for (long lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        double cm = 0, cc = 0, mm = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double c = call[i], m = mic[static_cast<std::size_t>(static_cast<long>(i) + lag)];
            cm += c * m;
            cc += c * c;
            mm += m * m;
        }
        const double value = cm / std::sqrt(std::max(cc * mm, 1.0));
        if (value > best_value) {
            best_value = value;
            best = lag;
        }
    }
    return {best, best_value};
}

int capture(const fs::path& folder, double seconds, int server) {
    fs::create_directories(folder);
    std::ofstream(folder / "job.json") << "{}";
    if (const auto e = audio(RecorderOp::StartCall, folder.string()); !e.empty()) {
        throw std::runtime_error("start failed: " + e);
    }
    // Both sides deliver, and the streams settle, before the measurement.
    auto frames = [&](const char* name) {
        std::error_code code;
        const auto size = fs::file_size(folder / name, code);
        return code ? 0.0 : static_cast<double>(size) / 2;
    };
    for (int i = 0; i < 200 && (frames("call.pcm") < 16000 || frames("mic.pcm") < 16000); ++i) {
        usleep(50000);
    }
    sleep(2);
    const double audio_before = frames("call.pcm");
    const double own = cpu_seconds(), theirs = process_cpu_seconds(server), wall = wall_seconds();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const double own_cpu = cpu_seconds() - own, server_cpu = process_cpu_seconds(server) - theirs;
    const double elapsed = wall_seconds() - wall;
    const double recorded = (frames("call.pcm") - audio_before) / 16000;
    const std::string warnings = audio(RecorderOp::Stop, "/");
    const auto [lag, match] = lag_between(read_pcm(folder / "call.pcm"), read_pcm(folder / "mic.pcm"));
    std::printf("wall %.3f\nrecorded %.3f\nprogram_cpu %.4f\nserver_cpu %.4f\n", elapsed,
                recorded, own_cpu, server_cpu);
    std::printf("lag_ms %.3f\nmatch %.3f\nwarnings %s\n", lag / 16.0, match,
                warnings.empty() ? "-" : warnings.c_str());
    fs::remove_all(folder);
    return 0;
}

const char* const kInterviewer[] = {
    "Thank you for joining us today.",
    "Tell me about the last project you worked on.",
    "What was the hardest problem you solved there?",
    "How did you work with the rest of the team?",
    "Why do you want to join our company?",
    "Describe a time when a deadline was at risk.",
};
const char* const kCandidate[] = {
    "I moved our billing system to a new database.",
    "The hardest part was keeping the old service running.",
    "I met with the support team every morning.",
    "We cut the scope and shipped the most important part first.",
    "I would spend more time on testing and less on meetings.",
};

Samples spoken(const fs::path& work, const std::string& text) {
    const auto wav = work / "s.wav", raw = work / "s.raw";
    const std::string command = "espeak-ng -v en-us -s 150 -w '" + wav.string() + "' '" + text +
                                "' && sox '" + wav.string() + "' -r 16000 -c 1 -b 16 -e signed " +
                                "-t raw '" + raw.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("espeak-ng or sox failed");
    std::ifstream in(raw, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    Samples out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

int call_fixture(const fs::path& folder, double seconds) {
    fs::create_directories(folder);
    std::vector<Samples> far, near;
    for (const char* text : kInterviewer) far.push_back(spoken(folder, text));
    for (const char* text : kCandidate) near.push_back(spoken(folder, text));
    const auto total = static_cast<std::size_t>(seconds * 16000);
    Samples call(total, 0), mic(total, 0);
    std::string said_far, said_near;
    std::size_t at = 8000;
    for (std::size_t turn = 0;; ++turn) {
        const bool far_side = turn % 2 == 0;
        const std::size_t line = (turn / 2) % (far_side ? far.size() : near.size());
        const auto& clip = far_side ? far[line] : near[line];
        if (at + clip.size() >= total) break;
        std::copy(clip.begin(), clip.end(), (far_side ? call : mic).begin() + at);
        (far_side ? said_far : said_near) += std::string(far_side ? kInterviewer[line]
                                                                  : kCandidate[line]) + "\n";
        at += clip.size() + 12800;  // 0.8 s between turns
    }
    std::ofstream(folder / "call.ref") << said_far;
    std::ofstream(folder / "mic.ref") << said_near;
    write_pcm(folder / "mic.pcm", mic);
    write_pcm(folder / "call.pcm", call);
    cleanup::prepare(folder, false);
    fs::remove(folder / "mic.pcm");
    fs::remove(folder / "call.pcm");
    fs::remove(folder / "s.wav");
    fs::remove(folder / "s.raw");
    std::ofstream(folder / "job.json") << R"({"kind":"call","locale":"en-US"})";
    return 0;
}

// Lower-case words without punctuation, as the recogniser writes them.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Word error rate: (substitutions + insertions + deletions) / reference words.
double word_error(const std::string& reference, const std::string& hypothesis) {
    const auto ref = words_of(reference), hyp = words_of(hypothesis);
    std::vector<std::size_t> row(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return ref.empty() ? 0 : static_cast<double>(row[hyp.size()]) / ref.size();
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

int transcribe(const fs::path& folder, unsigned decoders) {
    const double wall = wall_seconds();
    const std::string text =
        decoders == 0 ? recorder::transcribe(folder) : recorder::transcribe(folder, decoders);
    const double elapsed = wall_seconds() - wall;
    std::string me, call;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("] Me: "); at != std::string::npos) {
            me += line.substr(at + 6) + "\n";
        } else if (const auto at = line.find("] Call: "); at != std::string::npos) {
            call += line.substr(at + 8) + "\n";
        }
    }
    std::printf("wall %.3f\nlines %zu\ndecoders %u\n", elapsed,
                static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') + 1),
                decoders == 0 ? recorder::speech::default_decoders() : decoders);
    std::printf("wer_me %.4f\nwer_call %.4f\n", word_error(file_text(folder / "mic.ref"), me),
                word_error(file_text(folder / "call.ref"), call));
    return 0;
}

// One track through its own plain decoder; the words it heard.
std::string plain_track(const fs::path& wav, std::size_t& utterances) {
    // The program's decoders run at this priority; the floor's run at the same.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    const std::string dir = PM_POCKETSPHINX_MODELDIR "/en-us";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (dir + "/en-us").c_str(),
                                   "-lm", (dir + "/en-us.lm.bin").c_str(), "-dict",
                                   (dir + "/cmudict-en-us.dict").c_str(), nullptr);
    ps_decoder_t* ps = ps_init(config);
    if (!ps) throw std::runtime_error("the model did not load");
    std::string heard;
    auto end_utterance = [&] {
        ps_end_utt(ps);
        if (const char* hyp = ps_get_hyp(ps, nullptr)) heard += std::string(hyp) + "\n";
        ++utterances;
    };
    const Samples samples = read_wav(wav);
    ps_start_utt(ps);
    bool in_speech = false;
    for (std::size_t at = 0; at < samples.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, samples.size() - at);
        ps_process_raw(ps, samples.data() + at, n, FALSE, FALSE);
        const bool now = ps_get_in_speech(ps);
        if (now && !in_speech) in_speech = true;
        if (!now && in_speech) {  // the end of an utterance
            end_utterance();
            ps_start_utt(ps);
            in_speech = false;
        }
    }
    end_utterance();
    ps_free(ps);
    cmd_ln_free_r(config);
    return heard;
}

int plain(const fs::path& folder) {
    // One process-wide log: silenced once, not replaced by each decoder.
    err_set_logfp(nullptr);
    const double wall = wall_seconds();
    std::string heard[2];
    std::size_t utterances[2] = {0, 0};
    std::exception_ptr failed[2];
    {
        std::vector<std::jthread> tracks;
        const char* names[2] = {"mic.wav", "call.wav"};
        for (int i = 0; i < 2; ++i) {
            tracks.emplace_back([&, i] {
                try {
                    heard[i] = plain_track(folder / names[i], utterances[i]);
                } catch (...) {
                    failed[i] = std::current_exception();
                }
            });
        }
    }
    for (auto& f : failed) {
        if (f) std::rethrow_exception(f);
    }
    std::printf("wall %.3f\nutterances %zu\n", wall_seconds() - wall,
                utterances[0] + utterances[1]);
    std::printf("wer_me %.4f\nwer_call %.4f\n", word_error(file_text(folder / "mic.ref"), heard[0]),
                word_error(file_text(folder / "call.ref"), heard[1]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The program finds its speech worker beside itself; this tool names it.
    setenv("PELLIMOOR_SPEECH_WORKER", PM_SPEECH_WORKER, 0);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "cleanup") return cleanup_figures(argc > 2 ? std::atof(argv[2]) : 600);
        if (command == "call-fixture" && argc > 3) return call_fixture(argv[2], std::atof(argv[3]));
        if (command == "transcribe" && argc > 3) return transcribe(argv[2], std::atoi(argv[3]));
        if (command == "plain" && argc > 2) return plain(argv[2]);
        if (command == "capture" && argc > 4)
            return capture(argv[2], std::atof(argv[3]), std::atoi(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s cleanup [SECONDS] | call-fixture FOLDER SECONDS | "
                 "transcribe FOLDER DECODERS | plain FOLDER | capture FOLDER SECONDS SERVER_PID\n",
                 argv[0]);
    return 2;
}
