#pragma once
// The PulseAudio client library is opened the first time the sound server is used
// (pulse_library.cpp).

namespace platform::audio {

// Opens the client library now, on the calling thread, so that the first recording does not wait
// for it to load. Safe to call from any thread, any number of times.
void preload_client_library();

}  // namespace platform::audio
