#pragma once

namespace sonorel::engines::whisper {

// Sends whisper.cpp's and ggml's log output through sonorel's log callback (target
// sonorel::engines::whisper) instead of standard error. Idempotent; process-wide, because
// whisper.cpp's log callback is.
void install_whisper_log_bridge();

}  // namespace sonorel::engines::whisper
