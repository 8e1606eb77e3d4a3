// One capture stream from the sound server, delivering timestamped buffers
// on the connection's event thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "recorder/pulse.h"
#include "recorder/sample_buffer.h"

namespace recorder {

class CaptureStream {
  public:
    struct Options {
        std::string name;            // shown by the server's tools
        std::string device;          // source name; "" = the default source
        AudioFormat format;          // what the server converts to for us
        bool follow_default = true;  // false: never moved to another source
        // Size of the blocks the server sends. Larger blocks wake the server
        // and the program less often; the timing below holds for any size.
        unsigned fragment_ms = 20;
        // The handler gets each block in slices of at most this long, each
        // stamped with its own time, so what is placed by time (the start,
        // a pause, a resume) is cut finely whatever the block size. 0: whole
        // blocks.
        unsigned slice_ms = 0;
    };
    using BufferHandler = std::function<void(const SampleBuffer&)>;
    using ErrorHandler = std::function<void(const std::string&)>;
    // The outcome of a move: "" when the stream records from the new
    // source, else the server's error text.
    using MoveHandler = std::function<void(const std::string& error)>;

    // Both handlers run on the event thread with the loop's lock held.
    CaptureStream(const pulse::Connection& connection, Options options, BufferHandler on_buffer,
                  ErrorHandler on_error);
    // Disconnects; takes the loop's lock itself.
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // With the lock held: asks the server for the stream. Throws Failure.
    void connect();
    // With the lock held: true once the stream runs, or has failed.
    bool settled() const;
    // With the lock held: the error text when the stream failed, else "".
    std::string failure() const;
    // With the lock held: stops delivery; no handler runs afterwards.
    void disconnect();
    // With the lock held: the name of the source the stream records from
    // now ("" while it does not run).
    std::string source() const;
    // With the lock held: asks the server to move the running stream to the
    // source named `source`; `done` runs on the event thread unless a later
    // move or the disconnect comes first.
    void move_to(const std::string& source, MoveHandler done);

  private:
    static void on_state(pa_stream* stream, void* self);
    static void on_read(pa_stream* stream, std::size_t bytes, void* self);
    static void on_moved(pa_stream* stream, void* self);
    static void on_move_done(pa_context* context, int success, void* self);
    static void on_source_info(pa_context* context, const pa_source_info* info, int eol,
                               void* self);
    static void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self);
    // Asks the server whether the stream's source is a sink's monitor, and
    // if so, at what latency that sink runs.
    void check_source();
    void read();

    const pulse::Connection& connection_;
    Options options_;
    BufferHandler on_buffer_;
    ErrorHandler on_error_;
    pa_stream* stream_ = nullptr;
    bool reported_ = false;
    pa_operation* move_ = nullptr;
    pa_operation* source_query_ = nullptr;
    // The sink whose monitor the stream records (PA_INVALID_INDEX for any
    // other source), and the latency that sink is set to, seconds (0 for any
    // other source): the monitor hands out audio as the sink renders it,
    // which is heard that much later.
    std::uint32_t monitored_sink_ = PA_INVALID_INDEX;
    double heard_after_ = 0;
    MoveHandler move_done_;
    std::string failure_;
    // Capture-clock time of the next frame the server sends: anchored on its
    // first delivery, then counted in frames. `least_error_` is how far the
    // earliest of the deliveries' own estimates since `window_start_` lay
    // from the count. While `settling_left_` frames remain (set at the first
    // delivery, and at the first after a move, which `moved_` marks) that
    // stretch is short.
    bool anchored_ = false;
    // Frames of the server's current block already handed to the handler.
    std::int64_t handed_over_ = 0;
    // The first delivery's estimate while it waits for the second.
    bool held_ = false;
    double held_earliest_ = 0;
    double next_time_ = 0;
    double window_start_ = 0;
    double least_error_ = 0;
    bool have_error_ = false;
    // The least error of the window before, as seen from the count now.
    double previous_error_ = 0;
    std::int64_t settling_left_ = 0;
    bool moved_ = false;
};

}  // namespace recorder
