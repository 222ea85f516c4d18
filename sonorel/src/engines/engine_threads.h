#pragma once
// How many threads the engines compute with, and whether their idle workers may spin.
//
// Left to themselves, ONNX Runtime and whisper.cpp size their pools from every core of the
// machine and keep idle workers spinning for the next piece of work. Confined to two cores of
// eight, those workers crowd out the ones with work to do: a 2-second Parakeet transcription took
// a minute. So every session and every whisper.cpp run is sized to the cores this process may use
// (usable_cores.h), and idle ONNX Runtime workers sleep.
//
// whisper.cpp's workers are OpenMP threads: their wait policy is read from OMP_WAIT_POLICY once,
// when the OpenMP runtime loads with the process, and no call changes it later. Sized to the
// usable cores they only wait briefly before sleeping.
#include <cstddef>

namespace sonorel::engines {

struct EngineThreads {
  // Threads per computation, the calling one included; 0 leaves the count to the library.
  std::size_t count = 0;
  // Whether idle ONNX Runtime workers may busy-wait for their next piece of work.
  bool allow_spinning = true;
};

// What a session or run started now uses: the usable cores, no spinning.
EngineThreads engine_threads();

// Benchmarks compare against the libraries' own defaults ({0, true}); the program never calls
// this. It takes effect for the sessions and runs started afterwards.
void use_library_thread_defaults(bool on);

}  // namespace sonorel::engines
