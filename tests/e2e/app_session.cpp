/*
 * Runs the desktop program for an end-to-end test and lets the test steer it from three sides:
 * WebDriver over HTTP for the page, Xlib and xdotool for the real window, and signals and /proc
 * for the processes. Construction prepares a home folder, starts WebKitWebDriver, has it launch
 * the program and returns once the page has settled; without the driver it starts the program
 * itself and waits for its window. Page methods go through request() and need the session that
 * start() opened, while window methods look the main window up afresh by process id and title.
 * stop() undoes whatever start() reached, in the destructor or after a failed construction, and
 * the order in it matters.
 */
#include "e2e/app_session.h"

#include "core/auth/keychain.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program; current_env() walks it.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Binding to port 0 makes the kernel choose an unused port, and getsockname() then tells which
// one. The socket is closed again so that the driver can bind the same number.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Starts `argv` with exactly `env`, its output appended to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const fs::path& log) {
    // All strings and pointer arrays are built before fork(), which leaves the child only system
    // calls to make. env_lines is complete before any pointer into it is taken, since growing the
    // vector could move the strings.
    std::vector<std::string> env_lines;
    for (const auto& [k, v] : env) env_lines.push_back(k + "=" + v);
    std::vector<char*> c_argv;
    for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
    c_argv.push_back(nullptr);
    std::vector<char*> c_env;
    for (auto& e : env_lines) c_env.push_back(e.data());
    c_env.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            // Both output streams go to the one log. O_APPEND puts each write at the end, so
            // processes that share the file, and later runs in the same home, do not overwrite one
            // another.
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // execve() does not search PATH, so argv[0] has to be a path. It returns only on failure;
        // _exit() then ends the child without running the test process's exit handlers or flushing
        // its copied buffers, and 127 is the status a shell gives for a command it cannot run.
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    return pid;
}

std::map<std::string, std::string> current_env() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Splits at the first equals sign, so a value may hold more of them: A=b=c becomes A with
        // the value b=c.
        std::string line = *e;
        auto eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

// libcurl's write callback. It may run several times for one response, hence the append, and
// returning anything but the full byte count would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One HTTP exchange with the driver; returns the status and the body.
std::pair<long, std::string> http(const std::string& method, const std::string& url,
                                  const std::string* body, long timeout_seconds) {
    CURL* curl = curl_easy_init();
    std::string response;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    // Keeps libcurl from using signals for its timeouts, which matters in a process that may have
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (body) {
        // libcurl keeps only the pointer, so the body must live until curl_easy_perform() returns;
        // the explicit size spares it from searching for a terminating zero.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Status 0 stands for an exchange that failed before a response was complete, with libcurl's
    // reason in place of the body. Nothing is thrown, so start() can poll a driver that does not
    // listen yet.
    if (rc != CURLE_OK) return {0, curl_easy_strerror(rc)};
    return {status, response};
}

std::string base64_decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int buffer = 0, bits = 0;
    for (char c : text) {
        auto v = alphabet.find(c);
        // Padding and line breaks are not in the alphabet and are skipped.
        if (v == std::string::npos) continue;
        buffer = (buffer << 6) | static_cast<int>(v);
        bits += 6;
        // Each character adds 6 bits, and a byte leaves as soon as 8 are waiting. For "TW" the
        // values 19 and 22 make 19 * 64 + 22 = 1238 in 12 bits; shifting right by 4 gives 77, the
        // letter M, and 4 bits stay for the next character.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

// Reads the state letter from /proc rather than asking kill(pid, 0), which also succeeds for a
// zombie. A program that has ended but that its parent has not reaped yet must count as gone, or
// wait_for_exit() would wait for the parent too.
bool process_alive(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    std::string line;
    std::getline(stat, line);
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last one. In "77 (a) b) S 12" the state S is two characters
    // after it.
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= line.size()) return false;
    char state = line[close_paren + 2];
    return state != 'Z' && state != 'X';
}

// The parent's id is the field after the state letter. Gives 0 when the process has gone in the
// meantime.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// A process below `ancestor` (its child or grandchild) running `program`, or 0.
pid_t child_running(pid_t ancestor, const fs::path& program) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        pid_t parent = parent_of(pid);
        // Two levels are enough: the program is the driver's child, or its grandchild when the
        // launcher script stands between them. Parents 0 and 1 are not followed further up.
        if (parent != ancestor && (parent <= 1 || parent_of(parent) != ancestor)) continue;
        std::error_code error;
        auto exe = fs::read_symlink(entry.path() / "exe", error);
        // The executable's link tells the program apart from the launcher, whose link names the
        // shell. The link cannot be read for a process that has just ended or belongs to another
        // user; such entries are passed over.
        if (!error && exe == program) return pid;
    }
    return 0;
}

// Reaps `pid` when it is our child; false when it did not end in time.
bool wait_child(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int s = 0;
        pid_t r = waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            // Uses the shell's convention for a process ended by a signal: SIGKILL, number 9,
            // becomes 137.
            if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            return true;
        }
        // waitpid() fails when the process is not our child or was reaped before. There is nothing
        // left to wait for, so this counts as ended, and status keeps the value the caller gave
        // it.
        if (r < 0) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A window can go away between listing it and reading it (the program makes
// and drops short-lived windows while it starts): that error is no reason
// for Xlib's default handler to end the test process.
int ignore_x_error(::Display*, XErrorEvent*) {
    return 0;
}

// Holds one connection to the X server for the length of a scope. The member is null when no
// server can be reached. The error handler belongs to the whole process, not to this connection,
// and stays installed after the destructor.
struct Display {
    Display() { XSetErrorHandler(ignore_x_error); }
    ::Display* display = XOpenDisplay(nullptr);
    ~Display() {
        if (display) XCloseDisplay(display);
    }
};

unsigned long window_property(::Display* display, Window window, const char* name) {
    // True asks for an existing atom only: if no client has ever named this property, no window
    // can have it.
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands 32-bit properties over as an array of unsigned long, even where a long has 64
        // bits, so the data must be read as that type.
        if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return value;
}

}  // namespace

// The program that is started when the options name no other, and the one launch_again() starts.
fs::path program_path() {
    return PM_PROGRAM;
}

// The condition is checked before the clock, so it runs at least once, even with a timeout of
// zero, and once more after the last pause. A slow condition can outlast the timeout, and an
// exception from it reaches the caller.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

AppSession::AppSession(AppOptions options) : options_(std::move(options)) {
    if (options_.home.empty()) {
        // A fresh home is a fresh user: no device token that an earlier test
        // stored in the (shared) keyring may sign this program in.
        auth::forget();
        std::string pattern = (fs::temp_directory_path() / "pellimoor-e2e.XXXXXX").string();
        // mkdtemp() writes the name it chose over the X characters in the string itself, so
        // pattern holds the real path afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        home_ = pattern;
        // Only a folder made here is deleted by stop(). A home given in the options stays, so a
        // later session can start on the data this one left.
        own_home_ = true;
    } else {
        home_ = options_.home;
    }
    for (const char* sub : {"data", "cache", "config"}) fs::create_directories(home_ / sub);

    try {
        start();
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        stop();
        throw;
    }
}

// Every step stores its process or session id in a member at once, because stop() relies on those
// members to clean up when a later step throws.
void AppSession::start() {
    if (!options_.webdriver) {
        std::vector<std::string> argv = {
            (options_.program.empty() ? program_path() : options_.program).string()};
        argv.insert(argv.end(), options_.args.begin(), options_.args.end());
        program_ = spawn(argv, program_env(), home_ / "program.log");
        if (!wait_until([&] { return window_visible(); }, 30s)) {
            throw std::runtime_error("the program showed no window");
        }
        return;
    }
    port_ = free_port();
    // The driver gets the program's environment, since the program it launches inherits it.
    driver_ = spawn({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_)}, program_env(),
                    home_ / "program.log");
    bool ready = wait_until(
        [&] {
            auto [status, body] =
                http("GET", "http://127.0.0.1:" + std::to_string(port_) + "/status", nullptr, 5);
            return status == 200;
        },
        30s);
    if (!ready) throw std::runtime_error("WebKitWebDriver did not start");

    const fs::path program = options_.program.empty() ? program_path() : options_.program;
    fs::path binary = program;
    if (options_.keep_exit_status) {
        // The program runs as the launcher's child; the launcher writes the
        // status where exit_status() reads it.
        binary = home_ / "launch-and-keep-status";
        // The launcher writes the status under another name and then renames it. exit_status()
        // waits for the final name to exist, so it cannot catch the file while it is still empty.
        std::ofstream launcher(binary, std::ios::trunc);
        // With setsid the program leads a process group of its own, which signal_group() insists
        // on. Only this script applies it, so own_process_group needs keep_exit_status as well.
        launcher << "#!/bin/sh\n" << (options_.own_process_group ? "setsid " : "")
                 << "\"$PM_E2E_PROGRAM\" \"$@\"\nstatus=$?\n"
                    "echo $status > \"$PM_E2E_STATUS.partial\"\n"
                    "mv \"$PM_E2E_STATUS.partial\" \"$PM_E2E_STATUS\"\n";
        // The script has to be complete before it runs, and Linux refuses to execute a file that
        // is still open for writing.
        launcher.close();
        fs::permissions(binary, fs::perms::owner_all);
    }
    pm::Json args = pm::Json::array({"--automation"});
    for (const auto& a : options_.args) args.push_back(a);
    // WebDriver counts timeouts in milliseconds, so a script may take up to ten minutes before the
    // driver gives up on it.
    pm::Json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", binary.string()}, {"args", args}}},
            {"timeouts", {{"script", 600000}}}}}}}};
    // A program that ends before it reaches the driver leaves this request
    // waiting: give up in time to say why.
    pm::Json answer;
    try {
        answer = request("POST", "/session", capabilities, 180);
    } catch (const std::exception& e) {
        // The driver and the program write to the same log, so the message shows what either of
        // them said before the failure.
        std::ifstream log(home_ / "program.log");
        std::stringstream text;
        text << log.rdbuf();
        throw std::runtime_error(std::string(e.what()) + "\nprogram log:\n" + text.str());
    }
    session_ = answer.at("sessionId").get<std::string>();
    // The driver's process is the only one known here, so the program's id is found through /proc.
    // The search is for program and not binary, which may be the launcher script.
    wait_until([&] { return (program_ = child_running(driver_, program)) != 0; }, 30s);
    // The page has settled once its start-up check has answered and it shows
    // the screen that follows (sign-in or home) ...
    bool settled = wait_until(
        [&] {
            return eval(
                       "return !!window.__PELLIMOOR_IPC__ && !!document.querySelector("
                       "'#root [data-screen]:not([data-screen=\"loading\"])');") == true;
        },
        30s);
    if (!settled) throw std::runtime_error("the page did not leave its loading screen");
    // ... and the effects of that screen change (window mode, tray) have sent
    // their commands, so a test's own commands come after them. (Two timer
    // turns, not an animation frame: a hidden window draws no frames.)
    eval_async(
        "const done = arguments[0];"
        "setTimeout(() => setTimeout(() => done(null), 0), 0);");
}

AppSession::~AppSession() {
    stop();
}

// Runs from the destructor and after a failed start(), so each part is tested before it is ended.
// The order is from the inside out: session, program, driver, and the home folder last, when its
// users have been told to end.
void AppSession::stop() noexcept {
    if (!session_.empty()) {
        try {
            // Asks the driver to end its session properly first; the signals below are for a
            // program that is still running afterwards.
            http("DELETE", "http://127.0.0.1:" + std::to_string(port_) + "/session/" + session_,
                 nullptr, 20);
        } catch (...) {
        }
    }
    // False when no program was found, so the signal is not sent to process 0, which kill() takes
    // as the test's own process group.
    if (running()) {
        kill(program_, SIGTERM);
        if (!wait_for_exit(10s)) {
            // Gone before the next test starts its own: a program still on
            // the session bus would be the one that one hands over to.
            kill(program_, SIGKILL);
            wait_for_exit(10s);
        }
    }
    // Started without the driver, the program is this process's child.
    if (!options_.webdriver && program_ > 0) wait_child(program_, 10s, nullptr);
    if (driver_ > 0) {
        kill(driver_, SIGTERM);
        if (!wait_child(driver_, 10s, nullptr)) {
            kill(driver_, SIGKILL);
            wait_child(driver_, 10s, nullptr);
        }
    }
    if (own_home_) {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
}

// The test's own variables come after the defaults and can replace them; the names to unset come
// last, so a name in both lists ends up absent.
std::map<std::string, std::string> AppSession::program_env() const {
    auto env = current_env();
    // The three folders created by the constructor take the place of the user's own, which keeps
    // the program's files inside this session's home.
    env["XDG_DATA_HOME"] = (home_ / "data").string();
    env["XDG_CACHE_HOME"] = (home_ / "cache").string();
    env["XDG_CONFIG_HOME"] = (home_ / "config").string();
    // Keeps GTK from connecting to the desktop's accessibility bus.
    env["NO_AT_BRIDGE"] = "1";
    if (options_.keep_exit_status) {
        env["PM_E2E_PROGRAM"] =
            (options_.program.empty() ? program_path() : options_.program).string();
        env["PM_E2E_STATUS"] = (home_ / "exit-status").string();
    }
    for (const auto& [k, v] : options_.env) env[k] = v;
    for (const auto& name : options_.unset_env) env.erase(name);
    return env;
}

fs::path AppSession::data_dir() const {
    return home_ / "data" / "dev.pellimoor.desktop";
}

// Sends one WebDriver command and unwraps the "value" that the protocol puts around its results. A
// null body sends none. Any status but 200, text that is not JSON and a missing "value" all throw
// with the whole response, so callers handle only successful answers.
pm::Json AppSession::request(const std::string& method, const std::string& path,
                             const pm::Json& body, long timeout_seconds) {
    if (!options_.webdriver) throw std::runtime_error("the program runs without WebDriver");
    std::string text = body.is_null() ? std::string() : body.dump();
    auto [status, response] = http(method, "http://127.0.0.1:" + std::to_string(port_) + path,
                                   body.is_null() ? nullptr : &text, timeout_seconds);
    // With exceptions switched off, unreadable text gives a discarded value, which the next check
    // turns into an error that shows the response.
    pm::Json parsed = pm::Json::parse(response, nullptr, false);
    if (status != 200 || parsed.is_discarded() || !parsed.contains("value")) {
        throw std::runtime_error("WebDriver " + method + " " + path + " answered " +
                                 std::to_string(status) + ": " + response);
    }
    return parsed["value"];
}

// Runs the script as a function body: it must say return to give a result, and finds args in its
// arguments object.
pm::Json AppSession::eval(const std::string& script, const pm::Json& args) {
    return request("POST", "/session/" + session_ + "/execute/sync",
                   {{"script", script}, {"args", args}});
}

// The driver adds a callback after the last of args, and the answer is what the script passes to
// it. Without args it is arguments[0]; with a command and its arguments, as in call(), it is the
// third.
pm::Json AppSession::eval_async(const std::string& script, const pm::Json& args) {
    return request("POST", "/session/" + session_ + "/execute/async",
                   {{"script", script}, {"args", args}});
}

// A command that fails is an ordinary result with ok false and the error's text, so a test can
// check for it; only a failure of the driver or the script throws.
CallResult AppSession::call(const std::string& command, const pm::Json& args) {
    auto answer = eval_async(R"JS(
        const [name, args, done] = arguments;
        window.__PELLIMOOR_IPC__.invoke(name, args).then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (error) => done({ ok: false, error: typeof error === "string" ? error : String(error && error.message || error) }));
    )JS",
                             pm::Json::array({command, args}));
    CallResult result;
    result.ok = answer.value("ok", false);
    if (result.ok) {
        result.value = answer.contains("value") ? answer["value"] : pm::Json();
    } else {
        result.error = answer.value("error", "");
    }
    return result;
}

// The page drops a rejected command, so the caller learns nothing of its outcome here; call() is
// the one that reports it.
void AppSession::send(const std::string& command, const pm::Json& args) {
    // Sent a moment after the script has returned, so the answer to the
    // driver does not race the program's end.
    eval(R"JS(
        const [name, args] = arguments;
        setTimeout(() => window.__PELLIMOOR_IPC__.invoke(name, args).catch(() => {}), 50);
        return null;
    )JS",
         pm::Json::array({command, args}));
}

// The payloads gather in a list in the page, one per event name, where events() reads them.
// Returns once the registration is confirmed, so it has to come before the action whose events are
// wanted. A repeated call keeps what the list already holds.
void AppSession::listen(const std::string& event) {
    auto answer = eval_async(R"JS(
        const [event, done] = arguments;
        window.__e2eEvents = window.__e2eEvents || {};
        const seen = (window.__e2eEvents[event] = window.__e2eEvents[event] || []);
        const ipc = window.__PELLIMOOR_IPC__;
        const handler = ipc.transformCallback((message) => seen.push(message.payload));
        ipc.invoke("event|listen", { event, handler }).then(
          (id) => done({ id }), (error) => done({ error: String(error) }));
    )JS",
                             pm::Json::array({event}));
    if (answer.contains("error")) throw std::runtime_error(answer["error"].get<std::string>());
}

// Gives everything gathered so far, oldest first, and leaves the list as it is, so it can be
// polled. An event that was not listened for gives an empty list.
std::vector<pm::Json> AppSession::events(const std::string& event) {
    auto list =
        eval("return (window.__e2eEvents || {})[arguments[0]] || [];", pm::Json::array({event}));
    return list.get<std::vector<pm::Json>>();
}

fs::path AppSession::screenshot(const std::string& name) {
    // The picture is the last frame the web view drew: let it draw the page
    // as it is now first. A hidden window draws no frames, hence the bound.
    eval_async(R"JS(
        const done = arguments[0];
        let finished = false;
        const finish = () => { if (!finished) { finished = true; done(null); } };
        requestAnimationFrame(() => requestAnimationFrame(finish));
        setTimeout(finish, 2000);
    )JS");
    // The driver sends the PNG as base64 text. A file of the same name from an earlier run is
    // replaced.
    auto data = request("GET", "/session/" + session_ + "/screenshot");
    const char* source = std::getenv("PM_SOURCE_DIR");
    fs::path folder = fs::path(source ? source : ".") / "tests" / "output" / "e2e";
    fs::create_directories(folder);
    fs::path file = folder / (name + ".png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << base64_decode(data.get<std::string>());
    return file;
}

bool AppSession::running() const {
    return process_alive(program_);
}

bool AppSession::wait_for_exit(std::chrono::milliseconds timeout) {
    return wait_until([&] { return !running(); }, timeout);
}

// Does nothing once the program has ended, or when there is none.
void AppSession::signal(int signal) const {
    if (running()) kill(program_, signal);
}

void AppSession::signal_group(int signal) const {
    if (!options_.own_process_group) throw std::runtime_error("the program has no group of its own");
    if (getpgid(program_) != program_) throw std::runtime_error("the program leads no process group");
    // A negative id addresses a process group: for program 4200 the signal goes to all of group
    // 4200. The check above makes sure that the group bears the program's id.
    kill(-program_, signal);
}

// Finds the WebKit process that is a direct child of the program, or gives 0. An executable link
// that cannot be read yields an empty name, which does not match.
pid_t AppSession::web_process() const {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (parent_of(pid) != program_ || !process_alive(pid)) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error).filename() == "WebKitWebProcess") return pid;
    }
    return 0;
}

// Gives -1 when the status is not kept or does not arrive in time. The file appears only after the
// program has ended, so this also waits for the end.
int AppSession::exit_status(std::chrono::milliseconds timeout) const {
    const fs::path file = home_ / "exit-status";
    if (!options_.keep_exit_status || !wait_until([&] { return fs::exists(file); }, timeout)) {
        return -1;
    }
    std::ifstream in(file);
    int status = -1;
    in >> status;
    return status;
}

// Takes one xdotool key name, such as Tab or shift+Tab. The window gets the focus first, and
// --sync waits until it has it, so that the keys do not go elsewhere. Returns when xdotool has
// ended; the page may handle the key later.
void AppSession::press_keys(const std::string& keys) const {
    unsigned long window = main_window();
    if (window == 0) throw std::runtime_error("the main window was not found");
    const std::string id = std::to_string(window);
    pid_t pid =
        spawn({"/usr/bin/xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", keys},
              current_env(), home_ / "xdotool.log");
    int status = -1;
    if (!wait_child(pid, 30s, &status) || status != 0) {
        throw std::runtime_error("xdotool could not type " + keys);
    }
}

// The coordinates count from the main window's top left corner, not the screen's.
void AppSession::click_at(int x, int y) const {
    unsigned long window = main_window();
    if (window == 0) throw std::runtime_error("the main window was not found");
    pid_t pid = spawn({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(window), "--sync",
                       std::to_string(x), std::to_string(y), "click", "1"},
                      current_env(), home_ / "xdotool.log");
    int status = -1;
    if (!wait_child(pid, 30s, &status) || status != 0) {
        throw std::runtime_error("xdotool could not click the main window");
    }
}

AppSession::Picture AppSession::window_picture() const {
    unsigned long window = main_window();
    if (window == 0) throw std::runtime_error("the main window was not found");
    Display x;
    XWindowAttributes attributes;
    // With the error handler that Display installs, a window that has gone in the meantime shows
    // up as a zero result here instead of ending the test.
    if (!XGetWindowAttributes(x.display, window, &attributes)) {
        throw std::runtime_error("the main window's size cannot be read");
    }
    // The X server has no picture of a window it does not show.
    if (attributes.map_state != IsViewable) throw std::runtime_error("the main window is hidden");
    XImage* image = XGetImage(x.display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("the main window cannot be read");
    Picture picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    // Three bytes per pixel, rows from top to bottom: the red of a pixel is at (row * width +
    // column) * 3.
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) * picture.height * 3);
    // A true-colour visual: each channel's mask says where it sits.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        // Without this the loop below would search an empty mask for a set bit forever.
        if (mask == 0) return static_cast<unsigned char>(0);
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        // Scales a channel of any width to 0 to 255. With the 5-bit mask 0xf800 the shift is 11
        // and top is 31, so the value 31 becomes 255 and 16 becomes 131; an 8-bit channel keeps
        // its value.
        const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
        return static_cast<unsigned char>(value * 255 / top);
    };
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            picture.rgb.push_back(channel(pixel, image->red_mask));
            picture.rgb.push_back(channel(pixel, image->green_mask));
            picture.rgb.push_back(channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return picture;
}

// Looks at the root window's direct children only, so the window must not sit inside a window
// manager's frame. The process id leaves out other programs and the exact title leaves out the
// program's other windows. Gives 0 when there is no match or no X server.
unsigned long AppSession::main_window() const {
    Display x;
    if (x.display == nullptr) return 0;
    Window root = DefaultRootWindow(x.display), parent, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (!XQueryTree(x.display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (window_property(x.display, children[i], "_NET_WM_PID") !=
            static_cast<unsigned long>(program_)) {
            continue;
        }
        char* title = nullptr;
        if (XFetchName(x.display, children[i], &title) && title != nullptr) {
            if (std::strcmp(title, "PelliMoor") == 0) found = children[i];
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

bool AppSession::window_visible() const {
    unsigned long window = main_window();
    if (window == 0) return false;
    Display x;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, window, &attributes)) return false;
    // Viewable means that the window and all windows above it are mapped; mapped inside a hidden
    // parent would not do.
    return attributes.map_state == IsViewable;
}

std::pair<int, int> AppSession::window_size() const {
    unsigned long window = main_window();
    if (window == 0) throw std::runtime_error("the main window was not found");
    Display x;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, window, &attributes)) {
        throw std::runtime_error("the main window's size cannot be read");
    }
    return {attributes.width, attributes.height};
}

void AppSession::resize_window(int width, int height) const {
    unsigned long window = main_window();
    if (window == 0) throw std::runtime_error("the main window was not found");
    Display x;
    XResizeWindow(x.display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The request waits in Xlib's buffer until it is flushed. Even then the window changes later,
    // so a caller that needs the new size has to wait for it, as resize_page() does.
    XFlush(x.display);
}

void AppSession::resize_page(int width, int height) {
    auto page = [&] { return eval("return [innerWidth, innerHeight];"); };
    const pm::Json inner = page();
    const auto [outer_width, outer_height] = window_size();
    // Adds what the window has beyond the page to the wanted size. With a window of 1000 x 700 and
    // a page of 1000 x 660, a page of 800 x 600 needs a window of 800 x 640. This counts on one
    // page pixel being one window pixel.
    resize_window(width + outer_width - inner[0].get<int>(), height + outer_height - inner[1].get<int>());
    if (!wait_until([&] { return page() == pm::Json::array({width, height}); }, 20s)) {
        throw std::runtime_error("the page did not reach " + std::to_string(width) + " x " + std::to_string(height) +
                                 " but is " + page().dump());
    }
}

// Sends the message a window manager sends for its close button. It is a request: the program
// decides what to do with it, so the window may outlive this call.
void AppSession::request_close() const {
    unsigned long window = main_window();
    if (window == 0) throw std::runtime_error("the main window was not found");
    Display x;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(x.display, window, False, NoEventMask, &event);
    XFlush(x.display);
}

// Starts the program a second time with the same home and environment while the first may still
// run, and returns how the second one ended. It has to end by itself within a minute; otherwise it
// is killed and reaped before the error is thrown, so no process is left behind.
int AppSession::launch_again(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(argv, program_env(), home_ / "second-launch.log");
    int status = -1;
    if (!wait_child(pid, 60s, &status)) {
        kill(pid, SIGKILL);
        wait_child(pid, 10s, nullptr);
        throw std::runtime_error("the second launch did not end");
    }
    return status;
}

}  // namespace e2e
