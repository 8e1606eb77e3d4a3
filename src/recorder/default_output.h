// Watches which output device (sink) the sound server plays through by
// default, and names the source that captures it: its monitor. A call's
// other side is heard through the default output, so the call follows it
// when a headset is plugged in or the default is unplugged.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

#include "recorder/pulse.h"

namespace recorder {

class DefaultOutputWatch {
  public:
    // Receives the monitor source's name of the default output; runs on the
    // event thread with the loop's lock held.
    using MonitorHandler = std::function<void(const std::string& monitor)>;

    // With the lock held: subscribes to the server's changes and reports the
    // current default output once, then every time the default changes.
    DefaultOutputWatch(const pulse::Connection& connection, MonitorHandler on_monitor);
    // With the lock held: no handler runs afterwards.
    ~DefaultOutputWatch();
    // With the lock held: reports the default output's monitor once more,
    // also when it has not changed.
    void recheck();
    DefaultOutputWatch(const DefaultOutputWatch&) = delete;
    DefaultOutputWatch& operator=(const DefaultOutputWatch&) = delete;

  private:
    static void on_event(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self);
    static void on_server(pa_context*, const pa_server_info* info, void* self);
    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* self);
    void query_server();
    // Keeps one query of each kind in flight; a newer one replaces it.
    void replace(pa_operation*& slot, pa_operation* operation);

    const pulse::Connection& connection_;
    MonitorHandler on_monitor_;
    std::string sink_;  // the default output last reported
    pa_operation* server_query_ = nullptr;
    pa_operation* sink_query_ = nullptr;
};

}  // namespace recorder
