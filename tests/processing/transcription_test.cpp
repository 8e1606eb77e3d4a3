// Transcribe: the recording's audio files through the on-device recogniser
// into time-ordered lines per speaker.
#include "processing/audio_fixtures.h"
#include "processing/speech_fixtures.h"
#include "recorder/operations.h"
#include "recorder/pm_audio.h"
#include "recorder/speech/side_by_side.h"
#include "recorder/speech/transcript.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <optional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using recorder::speech::Segment;

// Checks transcription from the format of a line up to the processes that do the decoding. Spoken
// sentences are placed in a folder of the test's own beside a job.json, recorder::transcribe runs
// on that folder, and the text it returns is split back into lines and checked by speaker and
// start time. Job and audio must be in place before the call. Two short recordings are made once
// per test suite and copied in where needed; longer ones are spoken inside the tests. Further
// tests kill a process in mid-work, limit the cores, compare failure messages and go through the
// pm_audio entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Skips the bracket and lets stoi stop at the 's': "[59s] Me: x" gives 59. A line without a number
// there makes stoi throw, so this is for lines in transcript form.
int start_of(const std::string& line) {
    return std::stoi(line.substr(1));
}

// A success is returned as text too, so a test that expected a failure prints the transcript it
// got instead.
std::string failure_of(const fs::path& folder) {
    try {
        return "no failure: " + recorder::transcribe(folder);
    } catch (const recorder::Failure& f) {
        return f.what();
    }
}

// ---- Line format and order ------------------------------------------------

struct TextCase {
    const char* name;
    std::vector<Segment> segments;
    std::string text;
};

class TranscriptText : public testing::TestWithParam<TextCase> {};

// The expected texts also fix that lines are joined by a line break with none after the last, and
// that seconds run on past the hour: 3600.5 becomes [3600s].
TEST_P(TranscriptText, SortsStablyAndTruncatesSeconds) {
    EXPECT_EQ(recorder::speech::transcript_text(GetParam().segments), GetParam().text);
}

// In the case of equal starts, sorting by speaker or with an unstable sort could change the order
// a, b, c. The last case keeps a line that has nothing after the speaker, trailing space included.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptText,
    testing::Values(TextCase{"MeBeforeLaterCall",
                             {{3.0, "Call: hi"}, {1.5, "Me: hello"}},
                             "[1s] Me: hello\n[3s] Call: hi"},
                    TextCase{"EqualStartsKeepFileOrder",
                             {{2.0, "Me: a"}, {2.0, "Call: b"}, {2.0, "Me: c"}},
                             "[2s] Me: a\n[2s] Call: b\n[2s] Me: c"},
                    TextCase{"Truncation",
                             {{59.99, "Me: x"}, {0.4, "Call: y"}, {3600.5, "Me: z"}},
                             "[0s] Call: y\n[59s] Me: x\n[3600s] Me: z"},
                    TextCase{"TextKeptAsGiven", {{1.0, "Call: "}}, "[1s] Call: "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Real recognition of spoken test audio --------------------------------

const std::vector<fixtures::Spoken> kCallSpeech = {
    {0.3, "Thank you for joining us today."},
    {1.2, "Tell me about the last project you worked on."},
    {1.2, "What was the hardest problem you solved?"},
};
// The long lead puts this speech after 4 s, which the test of both sides uses to tell that
// microphone lines carry their own start times.
const std::vector<fixtures::Spoken> kMicSpeech = {
    {4.5, "I moved our billing system to a new database."},
};
// Many pieces for a few decoders.
const std::vector<fixtures::Spoken> kLongCall = {
    {0.3, "Thank you for joining us today."},
    {0.9, "Tell me about the last project you worked on."},
    {0.8, "What was the hardest problem you solved?"},
    {6.0, "How did you work with the rest of the team?"},
    {0.7, "Why do you want to join our company?"}};
// Four sentences here and five on the call side give the nine pieces that the tests with several
// decoders count on.
const std::vector<fixtures::Spoken> kLongMic = {
    {3.0, "I moved our billing system to a new database."},
    {0.8, "The hardest part was keeping the old service running."},
    {7.0, "I met with the support team every morning."},
    {0.9, "I like building tools that people use every day."}};

class Transcription : public testing::Test {
  protected:
    // Runs once for each suite built on this fixture, derived ones included, because speaking the
    // sentences starts several outside programs. Tests only copy from this folder, so they cannot
    // disturb one another.
    static void SetUpTestSuite() {
        speech_ = new fs::path(fixtures::fresh_folder("speech"));
        fixtures::speech_file(*speech_ / "call.wav", kCallSpeech);
        fixtures::speech_file(*speech_ / "mic.wav", kMicSpeech);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*speech_);
        delete speech_;
    }
    void SetUp() override {
        folder_ =
            fixtures::fresh_folder(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(folder_); }

    void job(const std::string& text) { fixtures::write_file(folder_ / "job.json", text); }
    // The target name decides which side the speech stands for. copy_file throws if the target
    // already exists, so each name can be taken once per folder.
    void take(const std::string& name, const std::string& as) {
        fs::copy_file(*speech_ / name, folder_ / as);
    }

    static fs::path* speech_;
    fs::path folder_;
};
fs::path* Transcription::speech_ = nullptr;

TEST_F(Transcription, BothSidesGiveSortedLinesPerPhrase) {
    job(R"({"kind":"call","id":"x"})");  // no locale: en-US
    take("mic.wav", "mic.wav");
    take("call.wav", "call.wav");
    const auto text = recorder::transcribe(folder_);
    const auto lines = lines_of(text);
    ASSERT_FALSE(lines.empty()) << text;
    EXPECT_EQ(text.back() == '\n', false);
    // Seconds have no leading zeros, and the text after the speaker must start with something
    // other than white space.
    const std::regex form(R"(\[(0|[1-9][0-9]*)s\] (Me|Call): \S.*)");
    int previous = 0, me = 0, call = 0;
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
        // Equal starts are allowed, since whole seconds can coincide for two lines.
        EXPECT_GE(start_of(line), previous) << text;
        previous = start_of(line);
        if (line.find("] Me: ") != std::string::npos) {
            ++me;
            EXPECT_GE(start_of(line), 4) << line;  // the microphone speaks from 4.5 s
        } else {
            ++call;
        }
    }
    // The sentences are 1.2 s apart, and each of these pauses is expected to end a line.
    EXPECT_GE(call, 3) << "one line per sentence of the call side:\n" << text;
    EXPECT_GE(me, 1) << text;
    // The first sentence starts after 0.3 s of silence, which truncates to 0.
    EXPECT_EQ(start_of(lines.front()), 0) << text;
    // Words are recognised, not just noise.
    EXPECT_NE(text.find("today"), std::string::npos) << text;
    EXPECT_NE(text.find("problem"), std::string::npos) << text;
}

// The lines of one speaker, in order.
std::string lines_of_speaker(const std::string& text, const std::string& speaker) {
    std::string out;
    for (const auto& line : lines_of(text)) {
        // The closing bracket ties the match to the speaker label rather than to spoken words.
        // Whole lines are kept, so comparing two results compares the start times as well.
        if (line.find("] " + speaker + ": ") != std::string::npos) out += line + "\n";
    }
    return out;
}

// What one side holds must not change what the other side's file gives:
// the microphone file is read first, so the call side is the one at risk.
TEST_F(Transcription, ATracksTextIsTheSameWhateverTheOtherTrackHolds) {
    job(R"({"kind":"call"})");
    take("call.wav", "call.wav");
    // The call side transcribed with no microphone file at all is the reference for each round
    // below.
    const std::string alone = lines_of_speaker(recorder::transcribe(folder_), "Call");
    ASSERT_FALSE(alone.empty());

    // The other sides differ in length and in number of sentences, from a single word to three
    // sentences, so that the work done before the call side differs too.
    const std::vector<std::vector<fixtures::Spoken>> other_sides = {
        kMicSpeech,
        {{0.2, "Yes."}},
        {{1.0, "Good morning, and thanks for having me."},
         {0.8, "I led a team of four engineers for two years."},
         {0.5, "We shipped a new payments service."}},
    };
    for (std::size_t i = 0; i < other_sides.size(); ++i) {
        fixtures::speech_file(folder_ / "mic.wav", other_sides[i]);
        const auto text = recorder::transcribe(folder_);
        EXPECT_EQ(lines_of_speaker(text, "Call"), alone) << "microphone side " << i << ":\n"
                                                         << text;
        fs::remove(folder_ / "mic.wav");
    }
}

// Both files are cut into many pieces at their pauses; however many decoders
// take them side by side, the transcript is what one decoder gives taking
// them one after another.
TEST_F(Transcription, DecodersSideBySideGiveTheTextOfOneAfterAnother) {
    job(R"({"kind":"call"})");
    fixtures::speech_file(folder_ / "call.wav", kLongCall);
    fixtures::speech_file(folder_ / "mic.wav", kLongMic);
    const std::string one_after_another = recorder::transcribe(folder_, 1);
    // Guards the comparison below: equal texts would prove little if the audio had given only one
    // or two pieces.
    EXPECT_GE(lines_of(one_after_another).size(), 8u) << one_after_another;
    for (unsigned decoders : {2u, 4u}) {
        EXPECT_EQ(recorder::transcribe(folder_, decoders), one_after_another)
            << decoders << " decoders";
    }
}

// ---- Decoder processes that die mid-work ------------------------------------

struct ProcessInfo {
    pid_t pid;
    pid_t parent;
    char state;
    std::string name;
};

// Takes a snapshot of /proc, where each directory with an all-digit name is a process. Processes
// may end during the walk, so an entry that cannot be read or parsed is left out instead of
// failing the test.
std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        try {
            std::ifstream in(entry.path() / "stat");
            stat.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::exception&) {
            continue;  // ended while it was read
        }
        // The name stands in parentheses and may itself hold spaces and parentheses, so the first
        // '(' and the last ')' bound it. "42 (a) b) S 7" gives open 3 and close 8: the name is "a)
        // b", and the rest starts at "S 7", state and parent.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        ProcessInfo info{std::stoi(name), 0, '?', stat.substr(open + 1, close - open - 1)};
        rest >> info.state >> info.parent;
        out.push_back(info);
    }
    return out;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& p : processes()) {
        // State Z is a process that has ended but was not yet reaped; it does no work, so it does
        // not count as a child here.
        if (p.parent == parent && p.state != 'Z') out.push_back(p.pid);
    }
    return out;
}

bool running(pid_t pid) {
    for (const auto& p : processes()) {
        if (p.pid == pid) return p.state != 'Z';
    }
    return false;
}

struct DeathCase {
    const char* name;
    bool worker;  // the worker that loaded the model, else one of its decoders
};

void PrintTo(const DeathCase& c, std::ostream* os) {
    *os << c.name;
}

class TranscriptionStopped : public Transcription, public testing::WithParamInterface<DeathCase> {};

// Whatever process of the work dies, the step fails saying so, the
// recording's files stay as they were, and nothing of the work is left.
TEST_P(TranscriptionStopped, FailsClearlyKeepsTheFilesAndLeavesNothingRunning) {
    job(R"({"kind":"call"})");
    fixtures::speech_file(folder_ / "call.wav", kLongCall);
    fixtures::speech_file(folder_ / "mic.wav", kLongMic);
    // Sizes are taken before the work starts and compared after the kill, to show that the
    // recordings were not cut short or rewritten at another length.
    const auto size_of = [&](const char* name) { return fs::file_size(folder_ / name); };
    const auto mic = size_of("mic.wav"), call = size_of("call.wav");
    // Two decoders for nine pieces: each has work left when it is killed.
    const auto transcribe = [&] {
        try {
            return "no failure: " + recorder::transcribe(folder_, 2);
        } catch (const recorder::Failure& f) {
            // The explicit string is needed because both returns of the lambda must have the same
            // type. Failures leave as text, so get() below hands over the message instead of
            // throwing.
            return std::string(f.what());
        }
    };

    // Runs on a thread of this same process, so the worker appears among the children of getpid()
    // while this thread watches for it.
    auto work = std::async(std::launch::async, transcribe);
    std::vector<pid_t> seen;
    pid_t killed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The wait of 5 ms is also the polling interval. The loop ends when a process was killed, when
    // the work finished first, or after 60 s, so a worker that never appears cannot hang the test.
    while (killed == 0 && std::chrono::steady_clock::now() < until &&
           work.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        for (pid_t worker : children_of(getpid())) {
            const auto decoders = children_of(worker);
            // The worker is recognised by its shape, a child that has at least two children
            // itself. Waiting for both decoders makes sure that the list of processes to check
            // later is complete.
            if (decoders.size() < 2) continue;  // not yet forked
            seen = decoders;
            seen.push_back(worker);
            killed = GetParam().worker ? worker : decoders.front();
            ASSERT_EQ(kill(killed, SIGKILL), 0);
        }
    }
    // Blocks until transcribe has returned, and comes before the check of killed so that a run in
    // which nothing was seen can report what the work gave.
    const std::string message = work.get();
    ASSERT_NE(killed, 0) << "no worker with its decoders was seen; the work gave: " << message;
    EXPECT_EQ(message,
              "Speech recognition stopped before it finished. Audio kept on this computer.");
    EXPECT_EQ(size_of("mic.wav"), mic);
    EXPECT_EQ(size_of("call.wav"), call);
    EXPECT_TRUE(fs::exists(folder_ / "job.json"));
    // The worker was reaped by the program; decoders whose worker died end
    // with it (reaped by the system).
    const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline is shared by all the processes, so the whole wait takes about 10 s at most.
    // Polling is needed because the decoders of a killed worker are not children of this process
    // and cannot be waited for.
    for (pid_t pid : seen) {
        while (running(pid) && std::chrono::steady_clock::now() < gone_by) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(running(pid)) << pid << " still runs";
    }
    EXPECT_TRUE(children_of(getpid()).empty());
    // children_of leaves out ended processes, so waitpid has to rule those out. It gives 0 while a
    // child still runs, a pid if one was left unreaped, and -1 with ECHILD when there is none.
    // Clearing errno keeps an old value from passing the check.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child of the program was not reaped";
    EXPECT_EQ(errno, ECHILD);
    // And the next try works.
    EXPECT_GE(lines_of(transcribe()).size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptionStopped,
                         testing::Values(DeathCase{"ADecoder", false},
                                         DeathCase{"TheWorker", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program may be given fewer cores than the machine has (taskset, a
// container's cpuset): one decoder per core it may use, no more.
TEST(TranscriptionDecoders, FollowTheCoresTheProcessMayUse) {
    // Keeps the mask the process started with, both to choose cores from and to put back at the
    // end.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        // Collects real core numbers, since the allowed ones need not start at 0. With cores 4 and
        // 6 allowed, the first round pins to 4 and the second to 4 and 6.
        if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
    }
    if (cpus.size() < 2) GTEST_SKIP() << "needs two cores";
    for (std::size_t given : {1u, 2u}) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < given; ++i) CPU_SET(cpus[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(recorder::speech::default_decoders(), given) << given << " cores given";
    }
    // Without this, the tests that run later in the same process would stay on two cores. The
    // check after it also shows that the count follows the mask on each call and is not remembered
    // from the first.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_GE(recorder::speech::default_decoders(), 2u);
}

TEST_F(Transcription, ImportedFileIsTheOnlyInputAndSpeaksAsCall) {
    job(R"({"imported":true,"locale":"en-US"})");
    take("mic.wav", "mic.wav");  // ignored for an import
    // The fixture writes any extension other than .wav through ffmpeg, so this also covers reading
    // a compressed file.
    fixtures::speech_file(folder_ / "import.mp3", kCallSpeech);
    const auto text = recorder::transcribe(folder_);
    EXPECT_EQ(text.find("] Me: "), std::string::npos) << text;
    EXPECT_GE(lines_of(text).size(), 3u) << text;
    for (const auto& line : lines_of(text)) EXPECT_NE(line.find("] Call: "), std::string::npos);
}

TEST_F(Transcription, MicrophoneNoteInM4aGivesMeLines) {
    job(R"({"kind":"note","locale":42})");  // a non-text locale counts as absent
    fixtures::speech_file(folder_ / "mic.m4a", kMicSpeech);
    const auto text = recorder::transcribe(folder_);
    ASSERT_FALSE(text.empty());
    for (const auto& line : lines_of(text))
        EXPECT_NE(line.find("] Me: "), std::string::npos) << line;
}

// The apostrophes are typographic (U+2019), and the cases using this text compare it exactly, so
// plain ones would not match.
constexpr const char* FORMAT =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";

struct FailureCase {
    const char* name;
    std::optional<std::string> job;  // none: no job.json
    std::vector<std::string> files;  // names copied from the test speech ("silence.wav" = zeros)
    std::string expected;            // the message, or a part of it
    // True compares the whole message. False looks for `expected` inside it, for messages where
    // only the named file, locale or word matters.
    bool exact;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class TranscriptionFailure : public Transcription,
                             public testing::WithParamInterface<FailureCase> {};

// Each case starts from an empty folder and adds only what it lists, so the failure comes from
// that combination of job and files.
TEST_P(TranscriptionFailure, Fails) {
    const auto& c = GetParam();
    if (c.job) job(*c.job);
    for (const auto& name : c.files) {
        if (name == "silence.wav") {
            // 16000 samples a second at two bytes each are 32000 bytes, so this is 5 s of zeros.
            // Raw data has no header, which is why sox is told the rate, encoding and channels.
            fixtures::write_file(folder_ / "call.pcm", std::string(32000 * 5, '\0'));
            ASSERT_EQ(std::system(("sox -t raw -r 16000 -e signed -b 16 -c 1 " +
                                   (folder_ / "call.pcm").string() + " " +
                                   (folder_ / "call.wav").string())
                                      .c_str()),
                      0);
        } else if (name == "call.caf") {
            fixtures::write_file(folder_ / name, "this is not audio");
        } else {
            // Real speech is used here, so a failure in these cases cannot be blamed on silent
            // audio.
            take("mic.wav", name);
        }
    }
    const auto message = failure_of(folder_);
    if (c.exact)
        EXPECT_EQ(message, c.expected);
    else
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
}

// The text before the NUL is a complete job by itself, so a reader that stops at the NUL would
// accept it. It is joined from a std::string because a plain literal would be cut at that point.
// The deep nesting is balanced, leaving depth as the only reason to refuse it. In the import case
// a usable mic.wav is present, and must not stand in for the missing import.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptionFailure,
    testing::Values(FailureCase{"NoInputFile",
                                R"({"kind":"call"})",
                                {},
                                "No speech detected. Audio kept on this computer.",
                                true},
                    FailureCase{"OnlyDigitalSilence",
                                R"({"kind":"call"})",
                                {"silence.wav"},
                                "No speech detected. Audio kept on this computer.",
                                true},
                    FailureCase{"ImportedFileMissing",
                                R"({"imported":true})",
                                {"mic.wav"},
                                "Imported audio is missing.",
                                true},
                    FailureCase{
                        "UnsupportedLocale", R"({"locale":"fr-FR"})", {"mic.wav"}, "fr-FR", false},
                    FailureCase{"MissingJob", std::nullopt, {"mic.wav"}, "job.json", false},
                    FailureCase{"JobNotJson", "{not json", {"mic.wav"}, "format", false},
                    // Read by the program's own reader: the text ends where it ends, and
                    // nesting is bounded.
                    FailureCase{"JobWithANulAndMore",
                                std::string("{\"kind\":\"call\"}") + '\0' + "garbage",
                                {"mic.wav"},
                                FORMAT,
                                true},
                    FailureCase{"JobNestedTooDeep",
                                std::string(100000, '[') + std::string(100000, ']'),
                                {"mic.wav"},
                                FORMAT,
                                true},
                    FailureCase{"UnreadableAudio", "[1,2]", {"call.caf"}, "call.caf", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The operation through the recorder's entry: failures carry "ERROR:".
TEST_F(Transcription, EntryAnswersErrorPrefixedMessages) {
    // An empty object is a valid job, so the missing audio is what fails here, with the same
    // message as in the NoInputFile case.
    job("{}");
    char* answer = pm_audio(static_cast<std::int32_t>(RecorderOp::Transcribe), folder_.c_str());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(answer), "ERROR:No speech detected. Audio kept on this computer.");
    // The answer is a C string that the caller owns and releases with free, not delete.
    std::free(answer);
}

}  // namespace
