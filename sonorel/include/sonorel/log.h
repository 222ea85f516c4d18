#pragma once
// Where sonorel's log records go.
//
//   void forward(sonorel::LogLevel level, const char* target, const char* message, void* user_data) {
//       static_cast<MyLogger*>(user_data)->write(level, target, message);
//   }
//   sonorel::set_log_callback(&forward, &my_logger);   // once, before any engine is created
//   ...
//   sonorel::set_log_callback(nullptr, nullptr);        // back to the default
//
// Every record carries a level, a target (the module path that issued it, e.g.
// "sonorel::engines::parakeet::model") and one line of text without a trailing newline. whisper.cpp's
// and ONNX Runtime's own output arrives here too, under "sonorel::engines::whisper" and "sonorel::ort"
// (their routine chatter at Debug). Without a callback, records at Info and above go to standard
// error as "[level] target: message"; Debug and Trace are dropped.
//
// The callback may be called from any thread, also concurrently, and must not call back into
// sonorel. Records are formatted before the callback sees them, so a callback that drops most of
// them still pays for their text.

namespace sonorel {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

using LogCallback = void (*)(LogLevel level, const char* target, const char* message, void* user_data);

// Replaces the callback (null restores the default). Thread-safe; a record issued while it changes
// reaches either the old or the new callback, so keep the old user_data alive until no engine call
// that began before the change is still running.
void set_log_callback(LogCallback callback, void* user_data);

}  // namespace sonorel
