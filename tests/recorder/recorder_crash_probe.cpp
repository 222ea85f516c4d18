// Records from a device into <folder>/<id>.wav until it is killed: the child process of the test
// that a killed recording still leaves a readable file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "recorder/recorder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <device> <folder> <id>\n", argv[0]);
    return 2;
  }
  voxquill_lib::recorder::RecorderState recorder;
  if (auto done = recorder.init_session(argv[1], argv[2], argv[3], std::nullopt); !done) {
    std::fprintf(stderr, "init: %s\n", done.error().c_str());
    return 1;
  }
  if (auto started = recorder.start_recording(); !started) {
    std::fprintf(stderr, "start: %s\n", started.error().c_str());
    return 1;
  }
  std::puts("recording");
  std::fflush(stdout);
  for (;;) ::pause();
}
