#pragma once
// Splits a command line into a program and its arguments, the way the interface quotes them:
// tokens are separated by Unicode white space; a double-quoted section may hold white space;
// double quotes at either end of a token are dropped, inner ones stay. No escapes, no single
// quotes, no shell: nothing is expanded.
//
//   parse_command(R"(ffmpeg -i "my file.wav")")  →  {"ffmpeg", {"-i", "my file.wav"}}
#include <string>
#include <string_view>
#include <vector>

namespace voxquill_lib::process {

struct ParsedCommand {
  std::string program;  // empty when the line holds no token
  std::vector<std::string> args;
};

ParsedCommand parse_command(std::string_view line);

}  // namespace voxquill_lib::process
