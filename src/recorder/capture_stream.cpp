#include "recorder/capture_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "recorder/clocks.h"
#include "recorder/operations.h"

namespace recorder {

namespace {

pa_sample_format_t pulse_format(SampleType type) {
    switch (type) {
        case SampleType::Int16:
            return PA_SAMPLE_S16NE;
        case SampleType::Int32:
            return PA_SAMPLE_S32NE;
        case SampleType::Float32:
            return PA_SAMPLE_FLOAT32NE;
    }
    return PA_SAMPLE_INVALID;
}

// How far the frame count may stray from the deliveries' timing before it
// is corrected, and over how long a stretch of deliveries that is judged
// (whatever the size of the blocks).
constexpr double kDriftTolerance = 0.02;
constexpr double kDriftWindowSeconds = 2;
// For this much audio after the first and after a move to another source
// (counted in audio, so a source that falls silent for a while is still
// settling when it comes back), the stretch is short: the count settles
// within a few blocks instead of moving seconds later, in the middle of
// speech. It still spans more than one block, whose audio can arrive in
// pieces the first of which alone would date the block too late.
constexpr double kSettlingSeconds = 2;
constexpr double kSettlingWindowSeconds = 0.3;
// The first delivery after a move this much later than the count ends a
// silence of the new source (an idle output starting up); one this much
// earlier holds what the new source had queued before the move, as can the
// next few: either way the count moves at once.
constexpr double kMoveJumpSeconds = 0.1;

}  // namespace

CaptureStream::CaptureStream(const pulse::Connection& connection, Options options,
                             BufferHandler on_buffer, ErrorHandler on_error)
    : connection_(connection),
      options_(std::move(options)),
      on_buffer_(std::move(on_buffer)),
      on_error_(std::move(on_error)) {}

CaptureStream::~CaptureStream() {
    pulse::Connection::Lock lock(connection_);
    disconnect();
}

void CaptureStream::connect() {
    const pa_sample_spec spec{pulse_format(options_.format.type),
                              static_cast<std::uint32_t>(options_.format.sample_rate),
                              static_cast<std::uint8_t>(options_.format.channels)};
    stream_ = pa_stream_new(connection_.context(), options_.name.c_str(), &spec, nullptr);
    if (!stream_) throw Failure(connection_.error_text());
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_stream_set_moved_callback(stream_, on_moved, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(options_.fragment_ms * 1000, &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (!options_.follow_default)
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    const char* device = options_.device.empty() ? nullptr : options_.device.c_str();
    if (pa_stream_connect_record(stream_, device, &attr, flags) < 0) {
        throw Failure(connection_.error_text());
    }
}

bool CaptureStream::settled() const {
    if (!stream_) return true;
    const auto state = pa_stream_get_state(stream_);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

std::string CaptureStream::failure() const {
    if (!failure_.empty()) return failure_;
    if (stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        return connection_.error_text();
    }
    return {};
}

void CaptureStream::disconnect() {
    if (move_) {
        pa_operation_cancel(move_);
        pa_operation_unref(move_);
        move_ = nullptr;
    }
    move_done_ = nullptr;
    if (source_query_) {
        pa_operation_cancel(source_query_);
        pa_operation_unref(source_query_);
        source_query_ = nullptr;
    }
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

std::string CaptureStream::source() const {
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return {};
    const char* name = pa_stream_get_device_name(stream_);
    return name ? name : "";
}

void CaptureStream::move_to(const std::string& source, MoveHandler done) {
    if (move_) {
        pa_operation_cancel(move_);  // superseded: only the last move reports
        pa_operation_unref(move_);
        move_ = nullptr;
    }
    move_done_ = std::move(done);
    const std::uint32_t index = stream_ ? pa_stream_get_index(stream_) : PA_INVALID_INDEX;
    if (index != PA_INVALID_INDEX) {
        move_ = pa_context_move_source_output_by_name(connection_.context(), index,
                                                      source.c_str(), on_move_done, this);
    }
    if (!move_) {
        auto report = std::move(move_done_);
        move_done_ = nullptr;
        if (report) report(index == PA_INVALID_INDEX ? "The audio stream is not running."
                                                     : connection_.error_text());
    }
}

void CaptureStream::on_move_done(pa_context*, int success, void* self) {
    auto* me = static_cast<CaptureStream*>(self);
    pa_operation_unref(me->move_);
    me->move_ = nullptr;
    auto report = std::move(me->move_done_);
    me->move_done_ = nullptr;
    if (report) report(success ? std::string() : me->connection_.error_text());
}

void CaptureStream::on_moved(pa_stream*, void* self) {
    // The new source may start delivering only after a silence of its own
    // (an idle output starts up), or hand over what it queued before: its
    // audio dates from when it arrives.
    auto* me = static_cast<CaptureStream*>(self);
    me->moved_ = true;
    me->check_source();
}

void CaptureStream::check_source() {
    if (source_query_) {
        pa_operation_cancel(source_query_);
        pa_operation_unref(source_query_);
    }
    source_query_ = pa_context_get_source_info_by_index(
        connection_.context(), pa_stream_get_device_index(stream_), on_source_info, this);
}

void CaptureStream::on_source_info(pa_context* context, const pa_source_info* info, int eol,
                                   void* self) {
    auto* me = static_cast<CaptureStream*>(self);
    if (info) {
        me->monitored_sink_ = info->monitor_of_sink;
        if (me->monitored_sink_ == PA_INVALID_INDEX) me->heard_after_ = 0;
    }
    if (!eol) return;
    pa_operation_unref(me->source_query_);
    me->source_query_ = nullptr;
    if (me->monitored_sink_ != PA_INVALID_INDEX) {
        me->source_query_ = pa_context_get_sink_info_by_index(context, me->monitored_sink_,
                                                              on_sink_info, me);
    }
}

void CaptureStream::on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<CaptureStream*>(self);
    if (info) me->heard_after_ = static_cast<double>(info->configured_latency) / 1e6;
    if (!eol) return;
    pa_operation_unref(me->source_query_);
    me->source_query_ = nullptr;
}

void CaptureStream::on_state(pa_stream* stream, void* self) {
    auto* me = static_cast<CaptureStream*>(self);
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) me->check_source();
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !me->reported_) {
        me->reported_ = true;
        me->failure_ = state == PA_STREAM_FAILED ? me->connection_.error_text()
                                                 : "The audio stream was closed by the server.";
        if (me->on_error_) me->on_error_(me->failure_);
    }
    me->connection_.signal();
}

void CaptureStream::on_read(pa_stream*, std::size_t, void* self) {
    static_cast<CaptureStream*>(self)->read();
}

void CaptureStream::read() {
    const AudioFormat& format = options_.format;
    const std::size_t frame_bytes = format.bytes_per_frame();
    const double now = capture_clock_now();
    // Everything waiting now ends with what was captured about now, so its
    // first frame dates from this long ago. Scheduling and the server's
    // batching only ever make that estimate later, by up to tens of
    // milliseconds, while the tracks need timestamps steady to within 2 ms:
    // the frame count alone times the audio, and only when even the
    // earliest estimate of a whole window disagrees with it (device clock
    // drift, audio the server never delivered) does the count move.
    const std::size_t waiting = pa_stream_readable_size(stream_);
    if (waiting == static_cast<std::size_t>(-1)) return;
    const bool moved = moved_;
    moved_ = false;
    double earliest = now - static_cast<double>(waiting / frame_bytes) / format.sample_rate;
    if (!anchored_) {
        // One delivery alone may come late on a busy machine, and what was
        // placed from a late anchor could only be moved back over, losing
        // audio: the first block waits for the next (the server delivers
        // again as it comes), and the earlier of the two dates it.
        if (!held_) {
            held_ = true;
            held_earliest_ = earliest;
            return;
        }
        earliest = std::min(earliest, held_earliest_);
        held_ = false;
    }
    // A sink's monitor hands out audio as the sink renders it, ahead of
    // playing it by the latency the sink is set to: it is heard that much
    // later. Left out, the call side would lie up to a whole block before
    // the microphone.
    earliest += heard_after_;
    const auto settling_frames = static_cast<std::int64_t>(kSettlingSeconds * format.sample_rate);
    if (moved) settling_left_ = settling_frames;
    const bool settling = settling_left_ > 0;
    if (!anchored_ || (moved && std::fabs(earliest - next_time_) > kMoveJumpSeconds)) {
        if (!anchored_) settling_left_ = settling_frames;
        next_time_ = earliest;
        anchored_ = true;
        have_error_ = false;
        previous_error_ = 0;
        window_start_ = now;
    } else if (settling && earliest - next_time_ < -kMoveJumpSeconds) {
        next_time_ = earliest;
        have_error_ = false;
        previous_error_ = 0;
        window_start_ = now;
    } else {
        const double error = earliest - next_time_;
        least_error_ = have_error_ ? std::min(least_error_, error) : error;
        have_error_ = true;
        if (now - window_start_ >= (settling ? kSettlingWindowSeconds : kDriftWindowSeconds)) {
            // Past settling, the count moves only when two windows in a row
            // agree, and by the lesser of their errors: clock drift persists,
            // while a machine too busy to hand the audio over promptly for a
            // whole window passes.
            double correction = least_error_;
            if (settling) {
                previous_error_ = 0;
            } else {
                const double previous = previous_error_;
                previous_error_ = least_error_;
                correction = previous * least_error_ > 0
                                 ? (std::fabs(previous) < std::fabs(least_error_) ? previous
                                                                                   : least_error_)
                                 : 0;
            }
            if (std::fabs(correction) > kDriftTolerance) {
                next_time_ += correction;
                previous_error_ -= correction;
            }
            have_error_ = false;
            window_start_ = now;
            // The sink's latency follows what its clients ask for.
            if (monitored_sink_ != PA_INVALID_INDEX && !source_query_) check_source();
        }
    }

    const std::int64_t slice_frames =
        options_.slice_ms > 0
            ? std::max<std::int64_t>(1, static_cast<std::int64_t>(options_.slice_ms *
                                                                  format.sample_rate / 1000))
            : std::numeric_limits<std::int64_t>::max();
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) break;
        const std::int64_t frames = static_cast<std::int64_t>(bytes / frame_bytes);
        const double duration = static_cast<double>(frames) / format.sample_rate;
        if (data && frames > 0) {
            SampleBuffer block;
            block.format = format;
            block.frames = frames;
            block.presentation = next_time_;
            block.duration = duration;
            block.data = data;
            block.bytes = bytes;
            for (std::int64_t first = handed_over_; first < frames; first += slice_frames) {
                const SampleBuffer slice = block.slice(first, slice_frames);
                if (slice.presentation > now) {
                    // Not heard yet (a monitor hands out audio before it is
                    // played): it waits in the server's block for its time,
                    // so a pause that comes first keeps it out.
                    handed_over_ = first;
                    return;
                }
                try {
                    on_buffer_(slice);
                } catch (...) {
                    // Handlers keep their own failures; nothing may unwind into the server's loop.
                }
            }
        }
        handed_over_ = 0;
        // A hole (no data) is time that passed without audio.
        next_time_ += duration;
        settling_left_ -= frames;
        pa_stream_drop(stream_);
    }
}

}  // namespace recorder
