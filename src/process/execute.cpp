/*
 * Runs a program through run_process with its default options, so without a time limit or output
 * cap, and turns the captured bytes into text.
 */
#include "process/execute.h"

#include "process/child_runner.h"
#include "text/utf8_text.h"

namespace voxquill_lib::process {

std::expected<ProcessOutput, std::string> execute_program(const std::string& program,
                                                          const std::vector<std::string>& args) {
  auto run = run_process(program, args);
  if (!run) return std::unexpected(run.error().text);
  ProcessOutput output;
  // The number in run->signal is not passed on.
  output.code = run->exit_code;
  output.stdout_text = text::decode_utf8_lossy(run->stdout_bytes);
  output.stderr_text = text::decode_utf8_lossy(run->stderr_bytes);
  return output;
}

}  // namespace voxquill_lib::process
