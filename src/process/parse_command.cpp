#include "process/parse_command.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace voxquill_lib::process {
namespace {

// A token is a run of unquoted text or "quoted sections". UCP makes \s the Unicode white-space
// class (NBSP, U+2028, U+3000, ...), so any blank the user's text holds separates words.
constexpr std::string_view kTokenPattern = R"((?:[^\s"]+|"[^"]*")+)";

struct Code {
  pcre2_code* code = nullptr;
  Code() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kTokenPattern.data()), kTokenPattern.size(),
                         PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  }
  ~Code() { pcre2_code_free(code); }
};

const pcre2_code* token_code() {
  static const Code compiled;
  return compiled.code;
}

std::string strip_outer_quotes(std::string_view token) {
  while (!token.empty() && token.front() == '"') token.remove_prefix(1);
  while (!token.empty() && token.back() == '"') token.remove_suffix(1);
  return std::string(token);
}

}  // namespace

ParsedCommand parse_command(std::string_view line) {
  ParsedCommand parsed;
  const pcre2_code* code = token_code();
  if (!code) return parsed;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(line.data());
  PCRE2_SIZE start = 0;
  bool first = true;
  while (start <= line.size()) {
    int rc = pcre2_match(code, subject, line.size(), start, 0, match.get(), nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    // The pattern cannot match empty text, so every match moves forward.
    std::string token = strip_outer_quotes(line.substr(ovector[0], ovector[1] - ovector[0]));
    if (first) {
      parsed.program = std::move(token);
      first = false;
    } else {
      parsed.args.push_back(std::move(token));
    }
    start = ovector[1];
  }
  return parsed;
}

}  // namespace voxquill_lib::process
