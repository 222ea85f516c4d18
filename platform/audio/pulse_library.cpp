// The PulseAudio client functions the program calls, each forwarding to libpulse opened on first
// use (lazy_library.h): the program is not linked against it, so its dependencies (the sound-file
// codecs among them) load with the first use of the sound server rather than at start. A
// function missing here fails the link. Without libpulse the event loop cannot be made and the
// audio host answers with that error.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include "platform/audio/pulse_library.h"

#include "platform/system/lazy_library.h"

namespace {

// The forwarders below and preload_client_library all reach the library through this one function,
// so they share a single handle and whichever runs first decides when it is created. Keep it a
// function and not a namespace-scope object: an object would be constructed at program start, and
// its order against other files' statics would be unspecified.
platform::system::LazyLibrary& pulse() {
  // C++ constructs a local static once even when several threads arrive together; the others wait
  // until it is ready. The name carries the ABI number 0 because that is the file a runtime
  // installation provides, while the plain libpulse.so usually comes with development packages.
  static platform::system::LazyLibrary library("libpulse.so.0");
  return library;
}

}  // namespace

// Uses the same handle as the forwarders, so a call made after this one finds the library already
// opened. Nothing is returned: a caller cannot learn here that loading failed, and sees it later
// through the fallback values below.
void platform::audio::preload_client_library() {
  pulse().preload();
}

// Arguments are the return type, the function name, the value returned when libpulse is
// unavailable, then the parameters and the call arguments, each list in its own parentheses so
// that its commas do not split it. Choose a fallback that callers already treat as failure:
// pa_context_connect gives -1, pa_context_get_state gives PA_CONTEXT_FAILED, and functions
// returning an operation give nullptr. The signature must match the one in the PulseAudio headers,
// since each line defines the very function declared there.
#define FORWARD(...) LAZY_LIBRARY_FORWARD(pulse, __VA_ARGS__)
// The same without a return type or fallback, so a missing library leaves no trace at the call.
// Callers notice it earlier, from a function that returns something: pa_threaded_mainloop_new
// yields nullptr, and there is then no loop to lock, stop or free.
#define FORWARD_VOID(...) LAZY_LIBRARY_FORWARD_VOID(pulse, __VA_ARGS__)

// The event loop.
FORWARD(pa_threaded_mainloop*, pa_threaded_mainloop_new, nullptr, (void), ())
FORWARD_VOID(pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
FORWARD(int, pa_threaded_mainloop_start, -1, (pa_threaded_mainloop * m), (m))
FORWARD_VOID(pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
FORWARD_VOID(pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
FORWARD_VOID(pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
FORWARD_VOID(pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
FORWARD_VOID(pa_threaded_mainloop_signal, (pa_threaded_mainloop * m, int wait_for_accept), (m, wait_for_accept))
FORWARD(pa_mainloop_api*, pa_threaded_mainloop_get_api, nullptr, (pa_threaded_mainloop * m), (m))

// The connection.
FORWARD(pa_context*, pa_context_new, nullptr, (pa_mainloop_api * api, const char* name), (api, name))
FORWARD_VOID(pa_context_unref, (pa_context * c), (c))
FORWARD(int, pa_context_connect, -1,
        (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
        (c, server, flags, api))
FORWARD_VOID(pa_context_disconnect, (pa_context * c), (c))
FORWARD(int, pa_context_errno, PA_ERR_NOTSUPPORTED, (const pa_context* c), (c))
FORWARD(pa_context_state_t, pa_context_get_state, PA_CONTEXT_FAILED, (const pa_context* c), (c))
FORWARD_VOID(pa_context_set_state_callback, (pa_context * c, pa_context_notify_cb_t cb, void* userdata),
             (c, cb, userdata))
FORWARD(pa_operation*, pa_context_get_server_info, nullptr, (pa_context * c, pa_server_info_cb_t cb, void* userdata),
        (c, cb, userdata))
FORWARD(pa_operation*, pa_context_get_source_info_by_index, nullptr,
        (pa_context * c, uint32_t idx, pa_source_info_cb_t cb, void* userdata), (c, idx, cb, userdata))
FORWARD(pa_operation*, pa_context_get_source_info_list, nullptr,
        (pa_context * c, pa_source_info_cb_t cb, void* userdata), (c, cb, userdata))
FORWARD(pa_time_event*, pa_context_rttime_new, nullptr,
        (const pa_context* c, pa_usec_t usec, pa_time_event_cb_t cb, void* userdata), (c, usec, cb, userdata))
FORWARD_VOID(pa_operation_cancel, (pa_operation * o), (o))
FORWARD_VOID(pa_operation_unref, (pa_operation * o), (o))

// Capture streams.
FORWARD(pa_stream*, pa_stream_new, nullptr,
        (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map), (c, name, ss, map))
FORWARD_VOID(pa_stream_unref, (pa_stream * s), (s))
FORWARD(int, pa_stream_connect_record, -1,
        (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags), (s, dev, attr, flags))
FORWARD(int, pa_stream_disconnect, -1, (pa_stream * s), (s))
FORWARD(pa_operation*, pa_stream_cork, nullptr, (pa_stream * s, int b, pa_stream_success_cb_t cb, void* userdata),
        (s, b, cb, userdata))
FORWARD(pa_stream_state_t, pa_stream_get_state, PA_STREAM_FAILED, (const pa_stream* p), (p))
FORWARD(uint32_t, pa_stream_get_device_index, PA_INVALID_INDEX, (const pa_stream* s), (s))
FORWARD_VOID(pa_stream_set_state_callback, (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
FORWARD_VOID(pa_stream_set_read_callback, (pa_stream * p, pa_stream_request_cb_t cb, void* userdata), (p, cb, userdata))
FORWARD(int, pa_stream_peek, -1, (pa_stream * p, const void** data, size_t* nbytes), (p, data, nbytes))
FORWARD(int, pa_stream_drop, -1, (pa_stream * p), (p))
FORWARD(size_t, pa_stream_readable_size, static_cast<size_t>(-1), (const pa_stream* p), (p))
FORWARD(const pa_timing_info*, pa_stream_get_timing_info, nullptr, (pa_stream * s), (s))
FORWARD(pa_operation*, pa_stream_update_timing_info, nullptr,
        (pa_stream * p, pa_stream_success_cb_t cb, void* userdata), (p, cb, userdata))

// Formats, clocks and messages.
FORWARD(pa_channel_map*, pa_channel_map_init_extend, nullptr,
        (pa_channel_map * m, unsigned channels, pa_channel_map_def_t def), (m, channels, def))
FORWARD(int, pa_sample_spec_valid, 0, (const pa_sample_spec* spec), (spec))
FORWARD(size_t, pa_frame_size, 0, (const pa_sample_spec* spec), (spec))
FORWARD(size_t, pa_usec_to_bytes, 0, (pa_usec_t t, const pa_sample_spec* spec), (t, spec))
FORWARD(pa_usec_t, pa_rtclock_now, 0, (void), ())
FORWARD(const char*, pa_strerror, "the PulseAudio client library could not be loaded", (int error), (error))
