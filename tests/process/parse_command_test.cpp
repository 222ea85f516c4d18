/*
 * Gives whole command lines to parse_command and checks the program and argument list it makes of
 * them. A table holds the quoting rules, one line per rule; the other tests cover lines without a
 * token and bytes that are not valid UTF-8.
 */
#include "process/parse_command.h"

#include <gtest/gtest.h>

namespace {

using voxquill_lib::process::parse_command;

struct Case {
  const char* line;
  const char* program;
  std::vector<std::string> args;
};

TEST(ParseCommand, SplitsLikeTheInterfaceQuotes) {
  // A double quote inside a word can still enclose a blank: --opt="a b" stays one argument and
  // loses only its final quote. Without a partner it separates instead, so a"b gives a and b.
  // Single quotes and backslashes are ordinary characters.
  const Case cases[] = {
      {R"(ffmpeg -f avfoundation -i ":0" out.wav)", "ffmpeg", {"-f", "avfoundation", "-i", ":0", "out.wav"}},
      {R"(ffmpeg -i "my file.wav")", "ffmpeg", {"-i", "my file.wav"}},
      {R"(tool --opt="a b")", "tool", {R"(--opt="a b)"}},
      {R"(tool "a"b)", "tool", {R"(a"b)"}},
      {R"(tool a"b c"d)", "tool", {R"(a"b c"d)"}},
      {R"(tool "" x)", "tool", {"", "x"}},
      {R"(tool ""a"")", "tool", {"a"}},
      {R"(say "hello)", "say", {"hello"}},
      {R"(say a"b)", "say", {"a", "b"}},
      {R"(echo 'two words')", "echo", {"'two", "words'"}},
      {R"(sh -c 'exit 3')", "sh", {"-c", "'exit", "3'"}},
      {R"(sh -c "exit 3")", "sh", {"-c", "exit 3"}},
      {R"(a\b c\"d)", R"(a\b)", {R"(c\)", "d"}},
      // Quoted sections keep line breaks; Unicode blanks separate words.
      {"x \"line1\nline2\"", "x", {"line1\nline2"}},
      {"x\u00A0y\u3000z\u2028w\tv\nu", "x", {"y", "z", "w", "v", "u"}},
      {"caf\u00E9 \"\u00FCber da\"", "caf\u00E9", {"\u00FCber da"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_command(c.line);
    EXPECT_EQ(parsed.program, c.program) << c.line;
    EXPECT_EQ(parsed.args, c.args) << c.line;
  }
}

TEST(ParseCommand, NoTokenGivesAnEmptyProgram) {
  for (const char* line : {"", "   ", "\t\n", "\"\"", " \"\" ", "\u00A0\u3000"}) {
    auto parsed = parse_command(line);
    EXPECT_EQ(parsed.program, "") << line;
    EXPECT_TRUE(parsed.args.empty()) << line;
  }
}

TEST(ParseCommand, InvalidUtf8DoesNotStopSplitting) {
  // The literal is in two pieces because b would otherwise be read as a further digit of the \xFF
  // escape.
  auto parsed = parse_command(
      "prog a\xFF"
      "b c");
  EXPECT_EQ(parsed.program, "prog");
  ASSERT_FALSE(parsed.args.empty());
  EXPECT_EQ(parsed.args.front(), "a");
  EXPECT_EQ(parsed.args.back(), "c");
}

}  // namespace
