// A connection to the sound server (PulseAudio, or PipeWire's pulse server)
// with its own event thread. Callbacks run on that thread with the loop's
// lock held; holding the lock from another thread keeps them from running,
// which makes the loop a serial queue for whatever it owns.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>
#include <vector>

namespace recorder::pulse {

class Connection {
  public:
    // Starts the event thread (named `thread_name`) and connects to the
    // default server; throws Failure with the server's error text.
    explicit Connection(const char* thread_name = "dev.pellimoor.audio");
    // Disconnects and stops the event thread. Streams must be gone first.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }

    // The loop's lock; not to be taken inside callbacks (they hold it).
    class Lock {
      public:
        explicit Lock(const Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held: waits until `done` is true, waking at every
    // signal(). Callbacks that change what `done` reads call signal().
    void wait_until(const std::function<bool()>& done) const;
    // Wakes wait_until; called from callbacks.
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }
    // With the lock held: waits for `operation` to finish and releases it.
    // Throws Failure with the server's error text when it could not be made.
    void finish(pa_operation* operation) const;

    // The text of the context's last error.
    std::string error_text() const;
    // True while the context is connected and usable.
    bool ready() const;

  private:
    void close();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Description of one source (capture device) as the server lists it.
struct SourceInfo {
    std::string name;         // stable id
    std::string description;  // human-readable name
    bool monitor = false;     // the monitor of a sink (system audio)
    bool available = true;    // false when its active port is unplugged
};

// With the lock held: the source named `name`, or false when there is none.
bool find_source(const Connection& c, const std::string& name, SourceInfo& out);
// With the lock held: every source, in the server's order.
std::vector<SourceInfo> list_sources(const Connection& c);
// With the lock held: the names of the default sink and the default source
// ("" when the server has none).
struct Defaults {
    std::string sink;
    std::string source;
};
Defaults server_defaults(const Connection& c);

}  // namespace recorder::pulse
