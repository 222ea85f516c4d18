#pragma once
// Runs an outside program to completion with its output captured.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace voxquill_lib::process {

struct ProcessOutput {
  std::optional<int> code;  // exit status; absent when a signal ended the child
  std::string stdout_text;  // decoded leniently as UTF-8
  std::string stderr_text;
};

// Standard input reads end of file at once; both pipes are drained together so a child that
// fills one while we read the other never stalls. Blocks until the child has exited.
std::expected<ProcessOutput, std::string> execute_program(const std::string& program,
                                                          const std::vector<std::string>& args);

}  // namespace voxquill_lib::process
