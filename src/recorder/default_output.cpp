#include "recorder/default_output.h"

namespace recorder {

DefaultOutputWatch::DefaultOutputWatch(const pulse::Connection& connection,
                                       MonitorHandler on_monitor)
    : connection_(connection), on_monitor_(std::move(on_monitor)) {
    pa_context_set_subscribe_callback(connection_.context(), on_event, this);
    if (pa_operation* op = pa_context_subscribe(connection_.context(),
                                                PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    // A change between the capture's start and the subscription is caught
    // by asking once now.
    query_server();
}

DefaultOutputWatch::~DefaultOutputWatch() {
    pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
    replace(server_query_, nullptr);
    replace(sink_query_, nullptr);
}

void DefaultOutputWatch::replace(pa_operation*& slot, pa_operation* operation) {
    if (slot) {
        // Cancelled, its callback never runs with a stale `this`.
        pa_operation_cancel(slot);
        pa_operation_unref(slot);
    }
    slot = operation;
}

void DefaultOutputWatch::recheck() {
    sink_.clear();
    query_server();
}

void DefaultOutputWatch::query_server() {
    replace(server_query_, pa_context_get_server_info(connection_.context(), on_server, this));
}

void DefaultOutputWatch::on_event(pa_context*, pa_subscription_event_type_t type, uint32_t,
                                  void* self) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER) {
        static_cast<DefaultOutputWatch*>(self)->query_server();
    }
}

void DefaultOutputWatch::on_server(pa_context*, const pa_server_info* info, void* self) {
    auto* me = static_cast<DefaultOutputWatch*>(self);
    if (!info || !info->default_sink_name) return;
    const std::string sink = info->default_sink_name;
    if (sink == me->sink_) return;
    me->sink_ = sink;
    me->replace(me->sink_query_, pa_context_get_sink_info_by_name(me->connection_.context(),
                                                                  sink.c_str(), on_sink, me));
}

void DefaultOutputWatch::on_sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* me = static_cast<DefaultOutputWatch*>(self);
    // A sink gone before it could be asked about is followed by another
    // change of the default, which asks again.
    if (eol != 0 || !info || !info->monitor_source_name) return;
    me->on_monitor_(info->monitor_source_name);
}

}  // namespace recorder
